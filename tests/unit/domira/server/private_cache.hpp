#pragma once
// The kit's servers started by these tests keep their session key (DOMIRA_SECRET_KEY unset) in
// a cache folder of the test run, not in the user's: included once per test program, it points
// XDG_CACHE_HOME at a new temporary folder for the process and the programs it starts.
#include <cstdlib>

#include "scratch_folder.hpp"

namespace domira::testing {

struct PrivateCacheFolder {
    test_support::ScratchFolder folder{"domira-tests"};
    PrivateCacheFolder() { ::setenv("XDG_CACHE_HOME", folder.path().c_str(), 1); }
};

inline PrivateCacheFolder private_cache_folder;

}  // namespace domira::testing
