// A PNG written row by row with libpng, to a file or to standard output
// ("-"), so that a picture of any height costs one row of memory.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>

class PngStream {
public:
    explicit PngStream(std::string path) : path_(std::move(path)) {}
    // An incomplete file is removed.
    ~PngStream();
    PngStream(const PngStream&) = delete;
    PngStream& operator=(const PngStream&) = delete;

    // Opens the output and writes the header of a width x height RGB
    // picture. False with error() on failure.
    bool Begin(int32_t width, int32_t height);
    // One row of width R, G, B triples, top row first.
    bool WriteRow(const uint8_t* rgb);
    // Ends the picture and closes the output.
    bool Finish();

    bool complete() const { return complete_; }
    bool toStdout() const { return path_ == "-"; }
    const std::string& error() const { return error_; }

private:
    static void OnError(png_structp png, png_const_charp message);
    static void OnWarning(png_structp, png_const_charp) {}
    bool WriteHeader(int32_t width, int32_t height);
    bool WriteEnd();
    void Close();

    std::string path_;
    FILE* file_ = nullptr;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::string error_;
    bool opened_ = false;
    bool complete_ = false;
};
