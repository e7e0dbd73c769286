/*
 * Writes a PDF's numbered objects, compressed streams and cross-reference table straight to a
 * PageOut. A number comes from Reserve, and its offset is filled in from the count of bytes passed
 * on when Object or BeginStream writes it. A stream goes BeginStream, Add as often as needed, then
 * EndStream, with no other object in between, since its bytes would land inside the stream. Finish
 * comes last and turns the offsets into the table; failures on the way are kept until then.
 */
#include "pdf_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// zlib's level for the page's streams: nearly the bytes of its default at
// half the time on artwork's operators.
constexpr int kDeflateLevel = 3;
constexpr size_t kDeflateChunk = size_t{1} << 16;

// Digits come out lowest first and are then reversed. The do loop lets 0 still give one digit, and
// 24 places hold the 20 digits of the largest value.
void PutWhole(std::string& out, uint64_t value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) out += digits[--n];
}

}  // namespace

// A number in to_chars' fixed form, trailing zeros dropped.
void PutFixed(std::string& out, double value, int decimals) {
    char text[400];
    // PDF has no notation for infinity or NaN. The size limit keeps the whole part near 300
    // digits, leaving room in the buffer for decimals.
    if (!std::isfinite(value) || std::fabs(value) > 1e300) value = 0;
    auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (error != std::errc()) {
        out += '0';
        return;
    }
    // Without decimals the zeros belong to the number, and stripping them would turn 100 into 1.
    if (decimals > 0) {
        while (end[-1] == '0') end--;
        if (end[-1] == '.') end--;
    }
    // A tiny negative such as -0.000001 at five decimals strips down to "-0".
    if (end - text == 2 && text[0] == '-' && text[1] == '0') {
        out += '0';
        return;
    }
    out.append(text, end);
}

void PutPdfNumber(std::string& out, double value, int decimals) {
    constexpr double kScale = 1e5;
    const double scaled = value * kScale;
    // Most numbers are written from their whole hundred-thousandths; the
    // rest (more decimals asked for, or beyond 9e10) by the library.
    if (decimals > 5 || !(std::fabs(scaled) < 9e15)) {
        // NaN fails the negated comparison and lands here as well. Below the limit, whole
        // hundred-thousandths are exact in a double. Asking for fewer than five decimals still
        // gives five.
        PutFixed(out, value, std::max(decimals, 5));
        return;
    }
    const bool negative = scaled < 0;
    // Rounds half away from zero: -1.5 becomes 150000 units, then "-1" and ".5". Testing for zero
    // units before the sign keeps -0.000004 from becoming "-0".
    const auto units = static_cast<uint64_t>(std::fabs(scaled) + 0.5);
    if (units == 0) {
        out += '0';
        return;
    }
    if (negative) out += '-';
    PutWhole(out, units / 100000);
    uint32_t fraction = static_cast<uint32_t>(units % 100000);
    if (fraction == 0) return;
    char digits[6] = {'.', '0', '0', '0', '0', '0'};
    int last = 5;
    // Filling from the right keeps leading zeros, so a fraction of 12 gives ".00012". The fraction
    // isn't 0 here, which stops the trimming loop before the point.
    for (int i = 5; i >= 1; i--, fraction /= 10) digits[i] = static_cast<char>('0' + fraction % 10);
    while (digits[last] == '0') last--;
    out.append(digits, static_cast<size_t>(last) + 1);
}

PdfFile::PdfFile(PageOut& out) : out_(out) {
    // The second line's bytes above 127 tell transfer programs the file is
    // binary.
    out_.Put(std::string_view("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n"));
}

PdfFile::~PdfFile() {
    if (zReady_) deflateEnd(&z_);
}

int32_t PdfFile::Reserve() {
    // Zero marks a number not yet written; the header goes out first, so no object starts there.
    offsets_.push_back(0);
    return static_cast<int32_t>(offsets_.size() - 1);
}

void PdfFile::Object(int32_t number, std::string_view body) {
    offsets_[static_cast<size_t>(number)] = out_.written();
    std::string text;
    PutWhole(text, static_cast<uint64_t>(number));
    text += " 0 obj\n";
    text += body;
    text += "\nendobj\n";
    out_.Put(text);
}

void PdfFile::BeginStream(int32_t number, std::string_view entries) {
    offsets_[static_cast<size_t>(number)] = out_.written();
    // The compressed size isn't known yet, so /Length refers to an object that EndStream writes.
    lengthObject_ = Reserve();
    std::string text;
    PutWhole(text, static_cast<uint64_t>(number));
    text += " 0 obj\n<< ";
    text += entries;
    text += " /Filter /FlateDecode /Length ";
    PutWhole(text, static_cast<uint64_t>(lengthObject_));
    text += " 0 R >>\nstream\n";
    out_.Put(text);
    streamStart_ = out_.written();
    if (zReady_) {
        // Reuses the compressor's memory for each later stream.
        deflateReset(&z_);
    } else {
        zReady_ = deflateInit(&z_, kDeflateLevel) == Z_OK;
        failed_ = failed_ || !zReady_;
    }
}

void PdfFile::Deflate(const char* data, size_t length, int flush) {
    if (!zReady_) return;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_.avail_in = static_cast<uInt>(length);
    int result = Z_OK;
    do {
        deflated_.resize(kDeflateChunk);
        z_.next_out = reinterpret_cast<Bytef*>(deflated_.data());
        z_.avail_out = static_cast<uInt>(deflated_.size());
        result = deflate(&z_, flush);
        deflated_.resize(deflated_.size() - z_.avail_out);
        // Put empties the buffer, so it is resized on every pass. A full buffer may mean more
        // output is waiting, and finishing goes on until zlib reports the end.
        out_.Put(deflated_);
    } while (z_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END && result != Z_STREAM_ERROR));
    if (result == Z_STREAM_ERROR) failed_ = true;
}

void PdfFile::Add(std::string& content) {
    // zlib takes at most 4 GiB at once.
    for (size_t at = 0; at < content.size(); at += size_t{1} << 30) {
        Deflate(content.data() + at, std::min(content.size() - at, size_t{1} << 30), Z_NO_FLUSH);
    }
    content.clear();
}

void PdfFile::EndStream() {
    Deflate(nullptr, 0, Z_FINISH);
    // Measured after the compressor is flushed and before the closing newline, which isn't part of
    // the data.
    const uint64_t length = out_.written() - streamStart_;
    out_.Put(std::string_view("\nendstream\nendobj\n"));
    std::string text;
    PutWhole(text, length);
    Object(lengthObject_, text);
}

bool PdfFile::Finish(int32_t root, int32_t info) {
    const uint64_t table = out_.written();
    std::string text = "xref\n0 ";
    PutWhole(text, offsets_.size());
    text += "\n0000000000 65535 f \n";
    for (size_t n = 1; n < offsets_.size(); n++) {
        // A number reserved but never written makes the result false, though the table is still
        // completed.
        if (offsets_[n] == 0) failed_ = true;
        char entry[24];
        // Each entry is exactly 20 bytes, as readers find entries by position; the space before
        // the newline is part of that.
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(offsets_[n]));
        text += entry;
    }
    text += "trailer\n<< /Size ";
    PutWhole(text, offsets_.size());
    text += " /Root ";
    PutWhole(text, static_cast<uint64_t>(root));
    text += " 0 R /Info ";
    PutWhole(text, static_cast<uint64_t>(info));
    text += " 0 R >>\nstartxref\n";
    PutWhole(text, table);
    text += "\n%%EOF\n";
    // When the PageOut holds its bytes, write errors show only in its own Finish, so true here
    // doesn't yet mean the page reached the file.
    return out_.Put(text) && !failed_;
}
