/*
 * Draws the bar by rewriting one stderr line in place. Add only raises an atomic count; Show reads
 * it on the owner thread and prints when enough time has passed, and shown_ tells Clear whether
 * there is a line to wipe.
 */
#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kBarWidth = 24;
constexpr double kRefreshSeconds = 0.1;
constexpr size_t kLineWidth = 79;  // the bar keeps to one line of a narrow terminal

}  // namespace

// A total of 0 becomes 1, because Show divides by it.
Progress::Progress(uint64_t total) : total_(std::max<uint64_t>(total, 1)), owner_(std::this_thread::get_id()) {
    const char* asked = std::getenv("GBRTOOL_PROGRESS");
    if (asked && std::strcmp(asked, "1") == 0) {
        enabled_ = true;
        quiet_ = 0.0;
    } else if (asked && std::strcmp(asked, "0") == 0) {
        enabled_ = false;
    } else {
        enabled_ = isatty(STDERR_FILENO) == 1;
    }
    start_ = last_ = Clock::now();
}

Progress::~Progress() { Clear(); }

void Progress::Show(const std::string& where) {
    if (!enabled_ || std::this_thread::get_id() != owner_) return;
    const Clock::time_point now = Clock::now();
    if (std::chrono::duration<double>(now - start_).count() < quiet_) return;
    if (shown_ && std::chrono::duration<double>(now - last_).count() < kRefreshSeconds) return;
    last_ = now;
    // The cap keeps the bar's padding from going negative; 50 of 200 gives 25% and 6 of 24 marks.
    const uint64_t done = std::min(done_.load(std::memory_order_relaxed), total_);
    const int percent = static_cast<int>(done * 100 / total_);
    const int filled = static_cast<int>(done * kBarWidth / total_);
    std::string line = "\rgbrtool: [" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(kBarWidth - filled), ' ') + "] " +
                       std::to_string(percent) + "% " + where;
    // The extra one is for the carriage return, which takes no column. The erase code is added
    // after the cut, so it stays whole.
    if (line.size() > kLineWidth + 1) line.resize(kLineWidth + 1);
    line += "\033[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    shown_ = true;
}

void Progress::Clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}
