// Signs of life for a long render: a one-line bar on stderr, shown only when
// stderr is a terminal and only once the work has taken kQuietSeconds, then
// brought up to date at most ten times a second and cleared at the end.
//
//     Progress progress(total);            // units of work, any scale
//     progress.Add(n);                     // any thread, as work is done
//     progress.Show("layer 2/5 top.gtl");  // the thread that made it
//
// GBRTOOL_PROGRESS=1 shows the bar at once whatever stderr is, and
// GBRTOOL_PROGRESS=0 never, for tests and scripts.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

class Progress {
public:
    explicit Progress(uint64_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Add(uint64_t units) { done_.fetch_add(units, std::memory_order_relaxed); }
    // Prints the bar with where (what is being done) when it is due; only
    // on the thread that made the Progress, so that lines never interleave.
    void Show(const std::string& where);
    // Clears the bar if one was printed.
    void Clear();

    static constexpr double kQuietSeconds = 2.0;

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_ = false;
    double quiet_ = kQuietSeconds;
    uint64_t total_;
    std::atomic<uint64_t> done_{0};
    std::thread::id owner_;
    Clock::time_point start_, last_;
    bool shown_ = false;
};
