#include "pngstream.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>

// libpng reports errors with longjmp: every setjmp sits in a function of its
// own that holds no object with a destructor, so the jump never crosses C++
// frames.

namespace {

// zlib's fastest level.
constexpr int kCompressionLevel = 1;

thread_local PictureRows* gPictureRows = nullptr;

}  // namespace

void SetPictureRows(PictureRows* rows) { gPictureRows = rows; }

PngStream::~PngStream() { Close(); }

void PngStream::OnError(png_structp png, png_const_charp message) {
    auto* stream = static_cast<PngStream*>(png_get_error_ptr(png));
    stream->error_ = message ? message : "libpng error";
    png_longjmp(png, 1);
}

bool PngStream::Begin(int32_t width, int32_t height) {
    if (toStdout() && gPictureRows) {
        rows_ = gPictureRows;
        if (rows_->Begin(width, height)) return true;
        error_ = "the picture was refused";
        return false;
    }
    file_ = output_.OpenStream();
    if (!file_) {
        error_ = output_.error();
        openFailed_ = true;
        return false;
    }
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
    if (!png_) {
        error_ = "out of memory";
        return false;
    }
    info_ = png_create_info_struct(png_);
    if (!info_) {
        error_ = "out of memory";
        return false;
    }
    return WriteHeader(width, height);
}

bool PngStream::WriteHeader(int32_t width, int32_t height) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_init_io(png_, file_);
    png_set_compression_level(png_, kCompressionLevel);
    // No row filter: the pictures are large areas of one colour, whose lines
    // zlib's fastest level matches against the line above and the pixel
    // before at little cost; a filter would cost a pass over every row for
    // no smaller file.
    png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png_, info_, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png_, info_);
    return true;
}

bool PngStream::WriteRow(const uint8_t* rgb) {
    if (rows_) return rows_->Row(rgb);
    if (!png_) return false;
    if (setjmp(png_jmpbuf(png_))) return false;
    png_write_row(png_, const_cast<png_bytep>(rgb));
    return true;
}

bool PngStream::Finish() {
    if (rows_) return complete_ = true;
    if (!png_ || !WriteEnd()) return false;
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

bool PngStream::WriteEnd() {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_write_end(png_, info_);
    return true;
}

void PngStream::Close() {
    if (png_) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
    png_ = nullptr;
    info_ = nullptr;
    if (file_) {
        const bool failed = toStdout() ? std::fflush(file_) != 0 : std::fclose(file_) != 0;
        if (failed && error_.empty()) error_ = std::strerror(errno);
    }
    file_ = nullptr;
}
