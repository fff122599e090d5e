#include "hub/resources/remove_tree.hpp"

#include <vector>

namespace hub::resources {
namespace fs = std::filesystem;
namespace {

std::error_code remove_one(const fs::path& entry) {
  std::error_code ec;
  fs::remove(entry, ec);
  if (!ec) return {};
  // A read-only file (on Windows) or folder (on POSIX) holds its entry until made writable.
  for (const fs::path& p : {entry, entry.parent_path()}) {
    std::error_code ignored;
    fs::permissions(p, fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow, ignored);
  }
  ec.clear();
  fs::remove(entry, ec);
  return ec;
}

}  // namespace

std::error_code remove_tree(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return {};
  // Listed first, then removed deepest first: every entry is tried once.
  std::vector<fs::path> entries;
  if (fs::is_directory(status)) {
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      if (entries.size() == MAX_REMOVED_ENTRIES) return std::make_error_code(std::errc::file_too_large);
      entries.push_back(it->path());
    }
    if (ec) return ec;
  }
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (std::error_code failed = remove_one(*it)) return failed;
  return remove_one(path);
}

}  // namespace hub::resources
