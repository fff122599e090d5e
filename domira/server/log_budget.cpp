/*
 * Fixed windows, each opened by a call to allow, decide which lines pass.
 */
#include "domira/server/log_budget.hpp"

#include "domira/log.hpp"

namespace domira {

bool LogBudget::allow(Clock::time_point now) {
    if (now - window_start_ >= std::chrono::seconds(1)) {
        // Flushed before the reset, so the summary precedes the line that opens the new window.
        flush();
        window_start_ = now;
        written_ = 0;
    }
    if (written_ < per_second_) {
        ++written_;
        return true;
    }
    ++held_;
    return false;
}

void LogBudget::flush() {
    if (held_ == 0) return;
    log(LogLevel::error, who_ + ": " + std::to_string(held_) + " more failures not logged");
    held_ = 0;
}

}  // namespace domira
