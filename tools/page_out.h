// Where the bytes of a page written straight go: to the file as they are
// made, or (standard output, which cannot be taken back when the page turns
// out not to be writable so) held until the whole page is made.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "file_sink.h"

class PageOut {
public:
    PageOut(FILE* file, bool hold) : sink_{file, 0}, hold_(hold) {}
    // Passes text on and empties it; false once a write has failed.
    bool Put(std::string& text) {
        Put(std::string_view(text));
        text.clear();
        return sink_.error == 0;
    }
    bool Put(std::string_view text) {
        written_ += text.size();
        if (hold_) {
            held_ += text;
        } else if (!text.empty()) {
            WriteToFile(&sink_, reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<unsigned int>(text.size()));
        }
        return sink_.error == 0;
    }
    // Bytes passed on so far, held or written.
    uint64_t written() const { return written_; }
    // Writes what is held; the first write error's errno, or 0.
    int Finish() {
        hold_ = false;
        for (size_t at = 0; at < held_.size() && sink_.error == 0; at += size_t{1} << 30) {
            const size_t length = std::min<size_t>(held_.size() - at, size_t{1} << 30);
            WriteToFile(&sink_, reinterpret_cast<const unsigned char*>(held_.data() + at),
                        static_cast<unsigned int>(length));
        }
        std::string().swap(held_);
        return sink_.error;
    }

private:
    FileSink sink_;
    bool hold_;
    std::string held_;
    uint64_t written_ = 0;
};
