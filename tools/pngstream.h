// A PNG written row by row, to a file or to standard output ("-"): its
// rows are deflated on several threads (row_deflate.h) a piece at a time,
// so that a picture of any height costs a few pieces of memory. A file
// appears under its name only when Commit() puts the complete picture in
// place (see output_file.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "output_file.h"
#include "row_deflate.h"

// Where the rows of a picture go instead of a PNG, for a program that runs
// gbrtool's commands in its own process and takes the picture itself (the
// Python package): while one is set on a thread, every PngStream to "-"
// begun on that thread hands it the rows and writes nothing.
class PictureRows {
public:
    virtual ~PictureRows() = default;
    // A width x height RGB picture follows; false refuses it.
    virtual bool Begin(int32_t width, int32_t height) = 0;
    // One row of width R, G, B triples, top row first.
    virtual bool Row(const uint8_t* rgb) = 0;
};
// Sets (or with null clears) the receiver of the calling thread.
void SetPictureRows(PictureRows* rows);

class PngStream {
public:
    explicit PngStream(std::string path) : output_(std::move(path)) {}
    // A picture not committed leaves no file behind.
    ~PngStream();
    PngStream(const PngStream&) = delete;
    PngStream& operator=(const PngStream&) = delete;

    // How the rows are cut and deflated (for tests): set before Begin.
    void SetDeflate(RowDeflater::Options options) { deflate_ = options; }
    // Opens the output and writes the header of a width x height RGB
    // picture whose rows come in the given byte order. False with error()
    // on failure.
    bool Begin(int32_t width, int32_t height, PixelOrder order = PixelOrder::kRgb);
    // One row of width pixels in the order Begin was given, top row first.
    bool WriteRow(const uint8_t* pixels);
    // Ends the picture and closes the output.
    bool Finish();
    // Puts the finished picture in place under its name.
    bool Commit();

    bool complete() const { return complete_; }
    // The status of what failed: kStatusOpenFailed when the output could
    // not be opened, else kStatusWriteFailed.
    int32_t failureStatus() const { return openFailed_ ? kStatusOpenFailed : kStatusWriteFailed; }
    bool toStdout() const { return output_.toStdout(); }
    const std::string& error() const { return error_; }

private:
    bool WriteChunk(const char* type, const uint8_t* data, size_t size);
    bool WriteBytes(const void* data, size_t size);
    void Close();

    OutputFile output_;
    PictureRows* rows_ = nullptr;  // the receiver this picture goes to, if any
    FILE* file_ = nullptr;
    RowDeflater::Options deflate_;
    std::unique_ptr<RowDeflater> deflater_;
    PixelOrder order_ = PixelOrder::kRgb;
    std::vector<uint8_t> rgb_;  // a B, G, R row turned for the receiver
    std::string error_;
    bool complete_ = false;
    bool openFailed_ = false;
};
