#pragma once
// Bounds the log lines that one source (a browser's socket) can cause: at most a few lines in
// each second; lines beyond that are only counted, and the count goes out as one summary line
// when the source may log again or when it ends. A frame of many bad records costs its
// sender's log a few lines, not one line (and a traceback) per record.
#include <chrono>
#include <cstddef>
#include <string>

namespace domira {

class LogBudget {
public:
    using Clock = std::chrono::steady_clock;

    // `who` names the source in the summary line ("Socket 12").
    explicit LogBudget(std::string who, std::size_t per_second = 5) : who_(std::move(who)), per_second_(per_second) {}
    LogBudget(const LogBudget&) = delete;
    LogBudget& operator=(const LogBudget&) = delete;

    // Whether one more line may be written now; when not, it is counted. A new second first
    // writes the summary of the lines held back in the last.
    bool allow(Clock::time_point now = Clock::now());
    // Writes the summary of the lines held back, if any (the source ends).
    void flush();

    std::size_t held() const { return held_; }

private:
    std::string who_;
    std::size_t per_second_;
    Clock::time_point window_start_{};
    std::size_t written_ = 0;  // in the current second
    std::size_t held_ = 0;     // since the last summary
};

}  // namespace domira
