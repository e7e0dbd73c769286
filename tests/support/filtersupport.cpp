#include "filtersupport.h"

#include <cstring>

#include "host/filter.h"

namespace testsupport {

namespace {

int32_t LoadWith(const std::string& path, DrawingHandle* drawing, int32_t geometry) {
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = path.c_str();
    request.mode = LOAD_MODE_DRAWING;
    request.drawing = drawing;
    request.geometry = geometry;
    return fltLoad(&request);
}

}  // namespace

int32_t LoadIntoDrawing(const std::string& path, DrawingHandle* drawing) {
    return LoadWith(path, drawing, DRAWING_GEOMETRY_HOST);
}

int32_t LoadTextIntoDrawing(std::string_view text, DrawingHandle* drawing) {
    TempFile file(text);
    return LoadIntoDrawing(file.path(), drawing);
}

int32_t LoadTextIntoDrawing(std::string_view text, DrawingHandle* drawing, int32_t geometry) {
    TempFile file(text);
    return LoadWith(file.path(), drawing, geometry);
}

}  // namespace testsupport
