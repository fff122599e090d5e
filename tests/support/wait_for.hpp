#pragma once
// Waiting in a test for something another process or thread brings about.
#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// Whether `done` holds within `limit`, asked every `poll`.
inline bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit,
                     std::chrono::milliseconds poll = std::chrono::milliseconds(100)) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(poll);
    }
    return done();
}

}  // namespace test_support
