// Helpers that call the filter's entry points.
#pragma once

#include "testsupport.h"

namespace testsupport {

// fltLoad in drawing mode into drawing, with the request's geometry word;
// returns the status.
int32_t LoadIntoDrawing(const std::string& path, DrawingHandle* drawing,
                        int32_t geometry = DRAWING_GEOMETRY_HOST);
// The same for text written to a temporary file.
int32_t LoadTextIntoDrawing(std::string_view text, DrawingHandle* drawing,
                            int32_t geometry = DRAWING_GEOMETRY_HOST);

}  // namespace testsupport
