#pragma once
// Runs a test body with the working directory set to a folder, restoring it afterwards.
#include <filesystem>

namespace kitrel_test {

class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~ScopedCwd() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

}  // namespace kitrel_test
