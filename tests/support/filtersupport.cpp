#include "filtersupport.h"

#include <cstring>

#include "host/filter.h"

namespace testsupport {

int32_t LoadIntoDrawing(const std::string& path, DrawingHandle* drawing, int32_t geometry) {
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = path.c_str();
    request.mode = LOAD_MODE_DRAWING;
    request.drawing = drawing;
    request.geometry = geometry;
    return fltLoad(&request);
}

int32_t LoadTextIntoDrawing(std::string_view text, DrawingHandle* drawing, int32_t geometry) {
    TempFile file(text);
    return LoadIntoDrawing(file.path(), drawing, geometry);
}

}  // namespace testsupport
