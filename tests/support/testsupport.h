// Helpers shared by the tests: temporary files, drawings, kernel checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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

// All objects of a drawing in enumeration order.
std::vector<ObjectEntry> ListObjects(DrawingHandle* drawing);

// The folder of real Gerber files beside the project, or "" when absent.
std::string CorpusDir();
// Path of a file under the project's source tree.
std::string SourcePath(std::string_view relative);

}  // namespace testsupport
