// The three entry points run the way a host runs them, each reduced to what
// it produced, so that runs can be compared byte for byte: a drawing as the
// text of its objects, a bitmap load as its rows, an information parse as
// its record, a save as the written file. Also the set of real input files
// the reliability tests walk over.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/filter.h"
#include "filtersupport.h"

namespace testsupport {

// Every object of a drawing: its position in the enumeration, its record as
// the engine hands it out (addresses left out, the arrays they point to
// appended) and the turn the engine was asked for. Two drawings with the same
// dump hold the same objects in the same order.
inline std::string DumpDrawing(DrawingHandle* drawing) {
    std::string dump;
    for (const ObjectEntry& entry : ListObjects(drawing)) {
        alignas(8) unsigned char record[512];
        std::memset(record, 0, sizeof record);
        dump += "object " + std::to_string(entry.layer) + "/" + std::to_string(entry.object) + " kind " +
                std::to_string(entry.kind) + " status ";
        const int32_t status = VectorGetObjectData(drawing, &entry, entry.kind, record);
        dump += std::to_string(status) + "\n";
        if (status != 1) continue;
        int32_t size = 0;
        std::memcpy(&size, record, sizeof size);
        if (size < 0 || size > static_cast<int32_t>(sizeof record)) size = static_cast<int32_t>(sizeof record);
        std::string bytes(reinterpret_cast<const char*>(record), static_cast<size_t>(size));
        // The engine's own header bytes may hold addresses.
        std::fill(bytes.begin() + offsetof(ObjectHeader, engine),
                  bytes.begin() + offsetof(ObjectHeader, engine) + sizeof(ObjectHeader::engine), '\0');
        const bool hasPoints = entry.kind == kObjectPolyline || entry.kind == kObjectBezier ||
                               entry.kind == kObjectPolygon || entry.kind == kObjectClosedCurve ||
                               entry.kind == kObjectPath || entry.kind == kObjectCurve ||
                               entry.kind == kObjectPolyBezier;
        if (hasPoints) {
            PolylineObject shape;
            std::memcpy(&shape, record, sizeof shape);
            const size_t pointsAt = offsetof(PolylineObject, points);
            std::fill(bytes.begin() + pointsAt, bytes.begin() + pointsAt + sizeof(ObjectPoint*), '\0');
            const int32_t count = shape.count;
            if (shape.points && count > 0)
                bytes.append(reinterpret_cast<const char*>(shape.points), static_cast<size_t>(count) * sizeof(ObjectPoint));
            if (entry.kind == kObjectPath) {
                PathObject path;
                std::memcpy(&path, record, sizeof path);
                const size_t typesAt = offsetof(PathObject, types);
                std::fill(bytes.begin() + typesAt, bytes.begin() + typesAt + sizeof(uint8_t*), '\0');
                if (path.types && count > 0)
                    bytes.append(reinterpret_cast<const char*>(path.types), static_cast<size_t>(count));
            }
        }
        VectorFreeObjectData(entry.kind, record);
        const double turn = VectorObjectRotation(drawing, &entry);
        bytes.append(reinterpret_cast<const char*>(&turn), sizeof turn);
        dump += bytes;
        dump += "\n";
    }
    return dump;
}

// fltLoad in drawing mode into a fresh drawing: the status and the dump.
struct DrawingResult {
    int32_t status = 0;
    std::string dump;
};

inline DrawingResult LoadAndDump(const std::string& path) {
    Drawing drawing;
    DrawingResult result;
    result.status = LoadIntoDrawing(path, drawing.get());
    result.dump = DumpDrawing(drawing.get());
    return result;
}

// fltLoad in bitmap mode: the status, every row as it arrived (preceded by
// its index, flags and count), and the number of rows.
struct BitmapResult {
    int32_t status = 0;
    int32_t rowCount = 0;
    int32_t bytesPerRow = 0;
    std::string rows;
};

inline BitmapResult LoadBitmap(const std::string& path, int32_t width, int32_t height, int32_t paintOption = 0) {
    BitmapResult result;
    // A padded line of 24-bit pixels.
    const int64_t bytes = width > 0 ? ((24 * static_cast<int64_t>(width) + 31) >> 3) & ~int64_t{3} : 0;
    result.bytesPerRow = bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
    BitmapRecord callerBitmap;
    std::memset(&callerBitmap, 0, sizeof callerBitmap);
    const ResolutionRecord resolution{0, 96, 96, 0};
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = path.c_str();
    request.mode = LOAD_MODE_BITMAP;
    request.bitmap = &callerBitmap;
    request.rowCallback = [](uintptr_t, BitmapRecord*, uint8_t* row, int32_t flags, int32_t index, int32_t count,
                             uintptr_t user) -> int32_t {
        auto* collected = reinterpret_cast<BitmapResult*>(user);
        collected->rowCount++;
        collected->rows += std::to_string(index) + ":" + std::to_string(flags) + ":" + std::to_string(count) + ":";
        if (!row) return 0;
        collected->rows.append(reinterpret_cast<const char*>(row), static_cast<size_t>(collected->bytesPerRow));
        return 1;
    };
    request.userValue = reinterpret_cast<uintptr_t>(&result);
    request.width = width;
    request.height = height;
    request.paintOption = paintOption;
    request.resolution = &resolution;
    result.status = fltLoad(&request);
    return result;
}

// fltInfo on a file the caller opens, as the host does: the status and the
// record's bytes.
struct InfoResult {
    int32_t status = 0;
    std::string record;
};

inline InfoResult InfoOf(const std::string& path, int32_t sizeMode = 0) {
    InfoResult result;
    const int32_t handle = KernelFileOpen(path.c_str(), 0x4000, 0x100);
    if (handle < 0) {
        result.status = -14;
        return result;
    }
    FileInfoRecord info;
    std::memset(&info, 0, sizeof info);
    const ResolutionRecord resolution{0, 300, 600, 0};
    InfoRequest request;
    std::memset(&request, 0, sizeof request);
    request.handle = handle;
    request.info = &info;
    request.resolution = &resolution;
    request.width = 640;
    request.height = 480;
    request.sizeMode = sizeMode;
    result.status = fltInfo(&request);
    KernelFileClose(handle);
    result.record.assign(reinterpret_cast<const char*>(&info), sizeof info);
    return result;
}

// fltSave of a drawing into target.
inline int32_t SaveDrawing(DrawingHandle* drawing, const std::string& target) {
    SaveRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = target.c_str();
    request.check = 1;
    request.drawing = drawing;
    return fltSave(&request);
}

// A load in drawing mode followed by a save: the save's status and the file.
struct SaveResult {
    int32_t loadStatus = 0;
    int32_t status = 0;
    std::string written;
};

inline SaveResult LoadAndSave(const std::string& path) {
    SaveResult result;
    Drawing drawing;
    result.loadStatus = LoadIntoDrawing(path, drawing.get());
    TempFile target;
    result.status = SaveDrawing(drawing.get(), target.path());
    result.written = target.Read();
    return result;
}

inline std::string ReadWhole(const std::string& path) {
    std::string text;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
        char chunk[65536];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) text.append(chunk, got);
        std::fclose(in);
    }
    return text;
}

inline long FileSize(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// The bundled examples, the regression inputs, and (when the corpus is
// present) up to corpusWanted of its files no larger than maxBytes, spread
// evenly over the corpus in path order so that every collection has some.
// The same files every run.
inline std::vector<std::string> ReliabilityInputs(size_t corpusWanted, long maxBytes) {
    namespace fs = std::filesystem;
    std::vector<std::string> inputs;
    for (const char* folder : {"examples", "tests/data/regressions"}) {
        const std::string dir = SourcePath(folder);
        if (!fs::is_directory(dir)) continue;
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) found.push_back(entry.path().string());
        std::sort(found.begin(), found.end());
        inputs.insert(inputs.end(), found.begin(), found.end());
    }
    const std::string corpus = CorpusDir();
    if (corpus.empty() || corpusWanted == 0) return inputs;
    std::vector<std::string> candidates;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        if (name == "README.md" || name == "INDEX.tsv") continue;
        if (static_cast<long>(entry.file_size()) > maxBytes) continue;
        candidates.push_back(entry.path().string());
    }
    std::sort(candidates.begin(), candidates.end());
    const size_t take = std::min(corpusWanted, candidates.size());
    for (size_t i = 0; i < take; i++) inputs.push_back(candidates[i * candidates.size() / take]);
    return inputs;
}

// A short name for messages: the path below the project or the corpus.
inline std::string ShortName(const std::string& path) {
    const std::string root = SourcePath("");
    if (path.rfind(root, 0) == 0) return path.substr(root.size());
    return path;
}

}  // namespace testsupport
