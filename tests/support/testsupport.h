// Helpers shared by the tests: temporary files, drawings, kernel checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/kernel.h"
#include "host/records.h"
#include "host/vector.h"

namespace testsupport {

// A file in a private temporary folder, removed when the object goes.
class TempFile {
public:
    explicit TempFile(std::string_view content, std::string_view suffix = ".gbr");
    TempFile();  // a name only; nothing written
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }
    std::string Read() const;

private:
    std::string path_;
};

// A private temporary folder, removed with all it holds when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    // Writes text to name (a path inside the folder, its folders made as
    // needed) and returns the file's path.
    std::string Write(const std::string& name, const std::string& text) const;

private:
    std::string path_;
};

// Fails the test when the kernel holds more live blocks (or open files) at
// the end of the scope than at its start.
class KernelLeakCheck {
public:
    KernelLeakCheck();
    ~KernelLeakCheck();
    KernelLeakCheck(const KernelLeakCheck&) = delete;
    KernelLeakCheck& operator=(const KernelLeakCheck&) = delete;

private:
    size_t blocks_;
    int32_t files_;
};

// A drawing initialised by the engine and freed at the end of the scope.
class Drawing {
public:
    Drawing();
    ~Drawing();
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
    DrawingHandle* get() { return &handle_; }
    DrawingHandle* operator->() { return &handle_; }

private:
    DrawingHandle handle_;
};

// A zero-filled record of kind with its size word set.
template <class T>
T Blank(int32_t kind) {
    T record;
    std::memset(&record, 0, sizeof record);
    record.header.size = static_cast<int32_t>(sizeof record);
    record.header.kind = kind;
    return record;
}

// A pen of one colour and width (width1; the second width left 0).
inline ObjectPen Pen(uint32_t color, int32_t width) {
    ObjectPen pen{};
    pen.size = 64;
    pen.width1 = width;
    pen.color = color;
    return pen;
}

// A solid brush of one colour.
inline ObjectBrush Brush(uint32_t color) {
    ObjectBrush brush{};
    brush.size = 176;
    brush.color = color;
    return brush;
}

// All objects of a drawing in enumeration order.
std::vector<ObjectEntry> ListObjects(DrawingHandle* drawing);

// A number as the object descriptions print it (six significant digits, no
// "-0").
std::string N(double v);
// One line of text per object, in drawing order: kind, geometry, and
// "clear" for objects in the background colour.
std::vector<std::string> Describe(DrawingHandle* drawing);

// The folder of real Gerber files beside the project, or "" when absent.
std::string CorpusDir();
// Path of a file under the project's source tree.
std::string SourcePath(std::string_view relative);

}  // namespace testsupport
