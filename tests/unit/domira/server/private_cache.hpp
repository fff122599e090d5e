#pragma once
// The kit's servers started by these tests keep their session key (DOMIRA_SECRET_KEY unset) in
// a cache folder of the test run, not in the user's: included once per test program, it points
// XDG_CACHE_HOME at a new temporary folder for the process and the programs it starts.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace domira::testing {

struct PrivateCacheFolder {
    std::filesystem::path path;
    PrivateCacheFolder() {
        std::string name = (std::filesystem::temp_directory_path() / "domira-tests-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) return;
        path = name;
        ::setenv("XDG_CACHE_HOME", name.c_str(), 1);
    }
    ~PrivateCacheFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

inline PrivateCacheFolder private_cache_folder;

}  // namespace domira::testing
