#pragma once
// A fresh private folder for one test, removed with everything in it afterwards.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "file_text.hpp"

namespace test_support {

class ScratchFolder {
public:
    // Makes <temp directory>/<prefix>-XXXXXX with mkdtemp (mode 0700, a name no one else
    // holds); throws when that fails, so a test never runs in a folder it does not own.
    explicit ScratchFolder(std::string_view prefix = "vorandel-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "cannot make a scratch folder " + pattern);
        path_ = pattern;
    }
    ~ScratchFolder() { remove(); }

    ScratchFolder(ScratchFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    ScratchFolder& operator=(ScratchFolder&& other) noexcept {
        if (this != &other) {
            remove();
            path_ = std::exchange(other.path_, {});
        }
        return *this;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

    // Replaces the contents of the file `name` in the folder with `bytes`; returns its path.
    std::filesystem::path write(const std::filesystem::path& name, std::string_view bytes) const {
        test_support::write(path_ / name, bytes);
        return path_ / name;
    }
    // The bytes of the file `name` in the folder; empty when it cannot be read.
    std::string read(const std::filesystem::path& name) const { return test_support::read(path_ / name); }

private:
    void remove() noexcept {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    std::filesystem::path path_;
};

}  // namespace test_support
