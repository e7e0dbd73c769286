// The frame of a PDF file written straight: numbered objects, streams
// deflated as their content is made (their lengths written after them, as
// objects of their own, so that no stream is held whole), the
// cross-reference table of every object's byte offset, and the trailer.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "page_out.h"

class PdfFile {
public:
    explicit PdfFile(PageOut& out);
    ~PdfFile();
    PdfFile(const PdfFile&) = delete;
    PdfFile& operator=(const PdfFile&) = delete;

    // The next free object number.
    int32_t Reserve();
    // An object whole: "N 0 obj", body, "endobj".
    void Object(int32_t number, std::string_view body);
    // A deflated stream object: its dictionary's entries (without /Filter
    // and /Length), then content passed by Add, until EndStream.
    void BeginStream(int32_t number, std::string_view entries);
    // Deflates content (emptying it) into the open stream.
    void Add(std::string& content);
    void EndStream();
    // The cross-reference table and trailer; false when a write failed or
    // an object reserved was never written.
    bool Finish(int32_t root, int32_t info);

private:
    void Deflate(const char* data, size_t length, int flush);

    PageOut& out_;
    std::vector<uint64_t> offsets_{0};  // by object number; 0: not written
    z_stream z_{};
    bool zReady_ = false;
    int32_t lengthObject_ = 0;
    uint64_t streamStart_ = 0;
    std::string deflated_;
    bool failed_ = false;
};

// A number as a content stream writes it, in decimals (PDF has no
// exponents): rounded to a hundred-thousandth, without trailing zeros and
// never "-0"; with decimals more than 5, to that many. Not a number: 0
// (the writers skip what is not finite before).
void PutPdfNumber(std::string& out, double value, int decimals = 5);
