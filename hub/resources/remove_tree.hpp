// Removal of a folder of the program's own files that always ends.
#pragma once

#include <cstddef>
#include <filesystem>
#include <system_error>

namespace hub::resources {

// The most entries remove_tree looks at: far more than a resource directory holds.
inline constexpr std::size_t MAX_REMOVED_ENTRIES = 100000;

// Removes `path` and everything below it, never following a link. A read-only entry is made
// writable and tried once more (the files are this program's own); anything else that cannot be
// removed ends the removal at once. Gives the first failure, or nothing when `path` is gone;
// a tree of more than MAX_REMOVED_ENTRIES entries is left as it is, with an error.
std::error_code remove_tree(const std::filesystem::path& path);

}  // namespace hub::resources
