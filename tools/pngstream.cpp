#include "pngstream.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// The file is signature, IHDR, the IDAT chunks and IEND, each chunk with
// its CRC. The rows go unfiltered: the pictures are large areas of one
// colour, which zlib's fastest level matches against the pixel before at
// little cost; a filter would cost a pass over every row for no smaller
// file.

namespace {

constexpr uint8_t kSignature[8] = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
// The largest IDAT written: a chunk's length must stay below 2^31.
constexpr size_t kMaxChunkData = size_t{1} << 30;

thread_local PictureRows* gPictureRows = nullptr;

}  // namespace

void SetPictureRows(PictureRows* rows) { gPictureRows = rows; }

PngStream::~PngStream() { Close(); }

bool PngStream::Begin(int32_t width, int32_t height, PixelOrder order) {
    order_ = order;
    if (toStdout() && gPictureRows) {
        rows_ = gPictureRows;
        if (order_ == PixelOrder::kBgr) rgb_.resize(3 * static_cast<size_t>(std::max(width, 0)));
        if (rows_->Begin(width, height)) return true;
        error_ = "the picture was refused";
        return false;
    }
    if (width <= 0 || height <= 0) {
        error_ = "a picture has at least one row and one column";
        return false;
    }
    file_ = output_.OpenStream();
    if (!file_) {
        error_ = output_.error();
        openFailed_ = true;
        return false;
    }
    uint8_t header[13];
    PutBigEndian(header, static_cast<uint32_t>(width));
    PutBigEndian(header + 4, static_cast<uint32_t>(height));
    header[8] = 8;   // bits per channel
    header[9] = 2;   // RGB
    header[10] = 0;  // deflate
    header[11] = 0;  // the five filters of each row
    header[12] = 0;  // not interlaced
    if (!WriteBytes(kSignature, sizeof kSignature) || !WriteChunk("IHDR", header, sizeof header)) return false;
    deflater_ = std::make_unique<RowDeflater>(width, height, order_, deflate_, [this](const uint8_t* data, size_t size) {
        for (size_t at = 0; at < size; at += kMaxChunkData) {
            if (!WriteChunk("IDAT", data + at, std::min(kMaxChunkData, size - at))) return false;
        }
        return true;
    });
    return true;
}

bool PngStream::WriteRow(const uint8_t* pixels) {
    if (rows_) {
        if (order_ == PixelOrder::kRgb) return rows_->Row(pixels);
        for (size_t i = 0; i < rgb_.size(); i += 3) {
            rgb_[i] = pixels[i + 2];
            rgb_[i + 1] = pixels[i + 1];
            rgb_[i + 2] = pixels[i];
        }
        return rows_->Row(rgb_.data());
    }
    if (!deflater_) return false;
    if (deflater_->AddRow(pixels)) return true;
    if (error_.empty()) error_ = deflater_->error();
    return false;
}

bool PngStream::Finish() {
    if (rows_) return complete_ = true;
    if (!deflater_) return false;
    if (!deflater_->Finish()) {
        if (error_.empty()) error_ = deflater_->error();
        return false;
    }
    if (!WriteChunk("IEND", nullptr, 0)) return false;
    Close();
    if (!error_.empty()) return false;
    complete_ = true;
    return true;
}

bool PngStream::Commit() {
    if (!complete_) return false;
    if (rows_) return true;
    if (output_.Commit()) return true;
    error_ = output_.error();
    return false;
}

bool PngStream::WriteBytes(const void* data, size_t size) {
    if (size == 0 || std::fwrite(data, 1, size, file_) == size) return true;
    if (error_.empty()) error_ = std::strerror(errno);
    return false;
}

bool PngStream::WriteChunk(const char* type, const uint8_t* data, size_t size) {
    uint8_t head[8];
    PutBigEndian(head, static_cast<uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (size > 0) crc = crc32_z(crc, data, size);
    uint8_t tail[4];
    PutBigEndian(tail, static_cast<uint32_t>(crc));
    return WriteBytes(head, sizeof head) && WriteBytes(data, size) && WriteBytes(tail, sizeof tail);
}

void PngStream::Close() {
    // The threads stop before the output goes.
    deflater_.reset();
    if (file_) {
        const bool failed = toStdout() ? std::fflush(file_) != 0 : std::fclose(file_) != 0;
        if (failed && error_.empty()) error_ = std::strerror(errno);
    }
    file_ = nullptr;
}
