#include "row_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// zlib's fastest level: the pictures are large areas of one colour, which
// it matches against the pixel before at little cost.
constexpr int kLevel = 1;
// Deflate's window, and so the most a piece can look back into the rows
// before it.
constexpr size_t kWindow = 32768;
constexpr size_t kPieceBytes = size_t{1} << 20;
constexpr unsigned kMaxThreads = 8;
// Pieces held per thread: one being deflated, one waiting.
constexpr unsigned kPiecesPerThread = 2;
// The zlib header of a 32 KiB window at the fastest level (its check bits
// make the pair a multiple of 31) and the Adler-32 after the data.
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};
constexpr size_t kHeadRoom = sizeof kZlibHeader;
constexpr size_t kTailRoom = 4;

enum class Stage { kFilling, kQueued, kDone };

struct Piece {
    std::unique_ptr<uint8_t[]> raw;  // each row: its filter byte and pixels
    size_t rawSize = 0;
    std::unique_ptr<uint8_t[]> dictionary;  // the bytes just before the rows
    size_t dictionarySize = 0;
    // Room for the zlib header, the deflated rows, room for the Adler-32.
    std::unique_ptr<uint8_t[]> packed;
    size_t packedCapacity = 0;
    size_t packedSize = 0;  // deflated bytes, after the header's room
    uint32_t adler = 1;
    bool last = false;
    bool ok = true;
    Stage stage = Stage::kFilling;
};

// What deflate may make of n bytes at most, with a sync flush's empty block
// and the bits before it.
size_t PackedBound(size_t n) { return static_cast<size_t>(compressBound(static_cast<uLong>(n))) + 64; }

bool OpenStream(z_stream& z) {
    std::memset(&z, 0, sizeof z);
    return deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

// Deflates a piece into its packed bytes as a raw stream primed with its
// dictionary, ended by a sync flush (the last piece: the final block).
bool DeflatePiece(z_stream& z, Piece& piece, size_t rowBytes, PixelOrder order) {
    uint8_t* raw = piece.raw.get();
    if (order == PixelOrder::kBgr) {
        for (size_t row = 0; row < piece.rawSize; row += rowBytes) {
            for (size_t p = row + 1; p + 3 <= row + rowBytes; p += 3) std::swap(raw[p], raw[p + 2]);
        }
    }
    piece.adler = static_cast<uint32_t>(adler32_z(1, raw, piece.rawSize));
    if (deflateReset(&z) != Z_OK) return false;
    if (piece.dictionarySize > 0 &&
        deflateSetDictionary(&z, piece.dictionary.get(), static_cast<uInt>(piece.dictionarySize)) != Z_OK) {
        return false;
    }
    const size_t room = piece.packedCapacity - kHeadRoom - kTailRoom;
    z.next_in = raw;
    z.avail_in = static_cast<uInt>(piece.rawSize);
    z.next_out = piece.packed.get() + kHeadRoom;
    z.avail_out = static_cast<uInt>(room);
    const int status = deflate(&z, piece.last ? Z_FINISH : Z_SYNC_FLUSH);
    piece.packedSize = room - z.avail_out;
    if (piece.last) return status == Z_STREAM_END;
    // A flush that filled the room may have more to give: never with the
    // room PackedBound leaves.
    return status == Z_OK && z.avail_in == 0 && z.avail_out > 0;
}

}  // namespace

int32_t PieceRowsFor(size_t rowBytes) {
    if (rowBytes == 0) return 1;
    return static_cast<int32_t>(std::clamp<size_t>(kPieceBytes / rowBytes, 1, std::numeric_limits<int32_t>::max()));
}

unsigned DeflateThreads() {
    if (const char* text = std::getenv("GBR_PAINT_THREADS"); text && *text) {
        char* end = nullptr;
        const long asked = std::strtol(text, &end, 10);
        if (*end == '\0' && asked >= 1 && asked <= 256) return static_cast<unsigned>(asked);
    }
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
}

struct RowDeflater::State {
    int32_t width = 0, height = 0;
    PixelOrder order = PixelOrder::kRgb;
    Sink sink;
    size_t rowBytes = 0;
    int32_t pieceRows = 1;
    std::vector<Piece> pieces;  // used in turn: piece n of the picture in pieces[n % size]
    int64_t rowsAdded = 0;
    int32_t pieceFilled = 0;  // rows in the piece being filled
    uint64_t submitted = 0;  // pieces deflated or being deflated
    uint64_t written = 0;    // pieces handed to the sink
    std::vector<uint8_t> tail;  // the last kWindow bytes of the rows so far
    uint32_t adler = 1;         // of the pieces handed to the sink
    std::string error;
    bool failed = false;
    // With no threads, the caller's own stream.
    z_stream own{};
    bool ownOpen = false;

    std::mutex mutex;
    std::condition_variable work, done;
    std::deque<size_t> queue;  // pieces waiting for a thread
    bool stopping = false;
    std::vector<std::thread> workers;

    bool Fail(const char* why) {
        if (!failed && why) error = why;
        failed = true;
        return false;
    }
    bool Prepare(Piece& piece);
    void AppendAsDeflated(const Piece& piece, size_t from, std::vector<uint8_t>& out) const;
    bool Submit(size_t slot);
    bool WriteOldest();
    bool WriteReady();
    bool WriteOut(Piece& piece);
    void Work();
    void Stop();
};

bool RowDeflater::State::Prepare(Piece& piece) {
    if (piece.raw) return true;
    const size_t rawCapacity = rowBytes * static_cast<size_t>(pieceRows);
    piece.packedCapacity = kHeadRoom + PackedBound(rawCapacity) + kTailRoom;
    piece.raw.reset(new (std::nothrow) uint8_t[rawCapacity]);
    piece.dictionary.reset(new (std::nothrow) uint8_t[kWindow]);
    piece.packed.reset(new (std::nothrow) uint8_t[piece.packedCapacity]);
    return piece.raw && piece.dictionary && piece.packed;
}

// Appends the piece's bytes from `from` on to out as its thread will
// deflate them: B, G, R rows turned to R, G, B.
void RowDeflater::State::AppendAsDeflated(const Piece& piece, size_t from, std::vector<uint8_t>& out) const {
    const uint8_t* raw = piece.raw.get();
    if (order == PixelOrder::kRgb) {
        out.insert(out.end(), raw + from, raw + piece.rawSize);
        return;
    }
    const size_t start = out.size();
    out.insert(out.end(), raw + from, raw + piece.rawSize);
    uint8_t* turned = out.data() + start;  // turned[i - from] stands for raw[i]
    // Each row's pixels start one byte after the row (its filter byte).
    for (size_t row = from - from % rowBytes; row < piece.rawSize; row += rowBytes) {
        for (size_t p = row + 1; p + 3 <= row + rowBytes; p += 3) {
            if (p >= from) turned[p - from] = raw[p + 2];
            if (p + 2 >= from) turned[p + 2 - from] = raw[p];
        }
    }
}

// Gives the filled piece the bytes before it and deflates it here or on a
// thread.
bool RowDeflater::State::Submit(size_t slot) {
    Piece& piece = pieces[slot];
    piece.last = rowsAdded == height;
    piece.dictionarySize = tail.size();
    std::memcpy(piece.dictionary.get(), tail.data(), tail.size());
    if (!piece.last) {
        const size_t keep = std::min(piece.rawSize, kWindow);
        const size_t fromTail = std::min(tail.size(), kWindow - keep);
        tail.erase(tail.begin(), tail.end() - static_cast<ptrdiff_t>(fromTail));
        AppendAsDeflated(piece, piece.rawSize - keep, tail);
    }
    submitted++;
    pieceFilled = 0;
    if (workers.empty()) {
        piece.ok = ownOpen && DeflatePiece(own, piece, rowBytes, order);
        piece.stage = Stage::kDone;
        return WriteOut(piece);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        piece.stage = Stage::kQueued;
        queue.push_back(slot);
    }
    work.notify_one();
    return WriteReady();
}

// Hands the oldest piece not yet written to the sink, once its thread is
// done with it.
bool RowDeflater::State::WriteOldest() {
    Piece& piece = pieces[written % pieces.size()];
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&piece] { return piece.stage == Stage::kDone; });
    }
    return WriteOut(piece);
}

// Hands the sink the pieces that are done, in order, without waiting.
bool RowDeflater::State::WriteReady() {
    while (written < submitted) {
        Piece& piece = pieces[written % pieces.size()];
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (piece.stage != Stage::kDone) break;
        }
        if (!WriteOut(piece)) return false;
    }
    return true;
}

// The done piece that is next in picture order, to the sink: the zlib
// header before the first, the Adler-32 of every row after the last.
bool RowDeflater::State::WriteOut(Piece& piece) {
    if (!piece.ok) return Fail("the rows could not be compressed");
    adler = static_cast<uint32_t>(adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.rawSize)));
    uint8_t* data = piece.packed.get() + kHeadRoom;
    size_t size = piece.packedSize;
    if (written == 0) {
        data -= kHeadRoom;
        std::memcpy(data, kZlibHeader, kHeadRoom);
        size += kHeadRoom;
    }
    if (piece.last) {
        PutBigEndian(data + size, adler);
        size += kTailRoom;
    }
    piece.rawSize = 0;
    piece.stage = Stage::kFilling;
    written++;
    if (!sink(data, size)) return Fail(nullptr);
    return true;
}

void RowDeflater::State::Work() {
    z_stream z;
    const bool open = OpenStream(z);
    for (;;) {
        size_t slot;
        {
            std::unique_lock<std::mutex> lock(mutex);
            work.wait(lock, [this] { return stopping || !queue.empty(); });
            if (stopping) break;
            slot = queue.front();
            queue.pop_front();
        }
        Piece& piece = pieces[slot];
        const bool ok = open && DeflatePiece(z, piece, rowBytes, order);
        {
            std::lock_guard<std::mutex> lock(mutex);
            piece.ok = ok;
            piece.stage = Stage::kDone;
        }
        done.notify_all();
    }
    if (open) deflateEnd(&z);
}

void RowDeflater::State::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    work.notify_all();
    for (std::thread& worker : workers) worker.join();
    workers.clear();
}

RowDeflater::RowDeflater(int32_t width, int32_t height, PixelOrder order, Options options, Sink sink)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.width = std::max(width, 0);
    s.height = std::max(height, 0);
    s.order = order;
    s.sink = std::move(sink);
    s.rowBytes = 1 + 3 * static_cast<size_t>(s.width);
    s.pieceRows = options.pieceRows > 0 ? options.pieceRows : PieceRowsFor(s.rowBytes);
    s.pieceRows = std::max(1, std::min(s.pieceRows, std::max(s.height, 1)));
    const int64_t pieceCount = (static_cast<int64_t>(s.height) + s.pieceRows - 1) / s.pieceRows;
    const unsigned asked = options.threads > 0 ? options.threads : DeflateThreads();
    const unsigned threads =
        static_cast<unsigned>(std::clamp<int64_t>(std::min<int64_t>(asked, pieceCount), 1, kMaxThreads * 32));
    s.tail.reserve(kWindow);
    if (threads > 1) {
        s.pieces.resize(static_cast<size_t>(threads) * kPiecesPerThread);
        try {
            for (unsigned t = 0; t < threads; t++) s.workers.emplace_back([&s] { s.Work(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked, or none: the rows are deflated on
            // those there are, or here.
        }
    }
    if (s.workers.empty()) {
        s.pieces.resize(1);
        s.ownOpen = OpenStream(s.own);
    }
}

RowDeflater::~RowDeflater() {
    state_->Stop();
    if (state_->ownOpen) deflateEnd(&state_->own);
}

bool RowDeflater::AddRow(const uint8_t* pixels) {
    State& s = *state_;
    if (s.failed) return false;
    if (s.rowsAdded >= s.height) return s.Fail("more rows than the picture's height");
    const size_t slot = s.submitted % s.pieces.size();
    Piece& piece = s.pieces[slot];
    if (s.pieceFilled == 0) {
        // The piece this one takes the place of must be out first.
        while (s.written + s.pieces.size() <= s.submitted) {
            if (!s.WriteOldest()) return false;
        }
        if (!s.Prepare(piece)) return s.Fail("out of memory");
    }
    uint8_t* row = piece.raw.get() + piece.rawSize;
    row[0] = 0;  // no filter (see pngstream.cpp)
    std::memcpy(row + 1, pixels, s.rowBytes - 1);
    piece.rawSize += s.rowBytes;
    s.pieceFilled++;
    s.rowsAdded++;
    if (s.pieceFilled == s.pieceRows || s.rowsAdded == s.height) return s.Submit(slot);
    return true;
}

bool RowDeflater::Finish() {
    State& s = *state_;
    if (s.failed) return false;
    if (s.rowsAdded != s.height) return s.Fail("the picture ended before its last row");
    while (s.written < s.submitted) {
        if (!s.WriteOldest()) return false;
    }
    s.Stop();
    return true;
}

const std::string& RowDeflater::error() const { return state_->error; }
