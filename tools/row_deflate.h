// The image data of a PNG (its rows, each after a filter byte, as one zlib
// stream) deflated on several threads. The rows are cut into pieces of a
// fixed number of rows; each piece is an independent raw deflate stream
// primed with the 32 KiB before it and ended with a sync flush (the last
// with the final block), so that the pieces laid end to end, between the
// zlib header and the Adler-32 of all the rows (combined piece by piece),
// are one valid zlib stream. The pieces depend on the picture's width
// alone, never on the threads: the bytes are the same on any machine.
//
// At most a few pieces per thread are held at once, so a picture of any
// height costs a bounded amount of memory. The data goes to the sink in
// picture order, on the thread that adds the rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Writes value as a big-endian word of four bytes, as PNG and zlib store them.
inline void PutBigEndian(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

// The byte order of the pixels handed over: R, G, B or B, G, R.
enum class PixelOrder { kRgb, kBgr };

// Rows per piece for rows of rowBytes bytes (filter byte included):
// about a mebibyte of rows, at least one row.
int32_t PieceRowsFor(size_t rowBytes);

// Threads that deflate a picture's rows: GBR_PAINT_THREADS=N asks for N
// (1: everything on the calling thread), by default one per processor, at
// most 8.
unsigned DeflateThreads();

class RowDeflater {
public:
    // Takes consecutive parts of the zlib stream; false stops the picture.
    using Sink = std::function<bool(const uint8_t* data, size_t size)>;
    struct Options {
        int32_t pieceRows = 0;  // 0: PieceRowsFor the row's size
        unsigned threads = 0;   // 0: DeflateThreads()
    };

    RowDeflater(int32_t width, int32_t height, PixelOrder order, Options options, Sink sink);
    ~RowDeflater();
    RowDeflater(const RowDeflater&) = delete;
    RowDeflater& operator=(const RowDeflater&) = delete;

    // One row of width pixels, top row first. False with error() once the
    // sink or the compression failed, or when the picture has all its rows.
    bool AddRow(const uint8_t* pixels);
    // Hands the sink everything left, once every row was added. False with
    // error() otherwise.
    bool Finish();
    const std::string& error() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
