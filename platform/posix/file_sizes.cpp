/*
 * Walks a directory tree through open descriptors and collects the size of each regular file. Each
 * folder is opened relative to its parent's descriptor, and recursion adds to one shared map while
 * the prefix grows, so "a/" and "b" lead to keys under "a/b/".
 */
#include "platform/file_sizes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace platform {
namespace {

using Sizes = std::unordered_map<std::string, std::uint64_t>;

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Lists the folder open at `fd` (taken over), its files' names prefixed with `prefix`.
void list(int fd, const std::string& prefix, Sizes& out, int depth) {
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  // fdopendir owns the descriptor only when it succeeds; after a failure it must be closed by
  // hand.
  if (!dir) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // A link is reported as a link, so neither branch below takes it; an entry that has vanished
    // is skipped.
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      out.emplace(prefix + name, static_cast<std::uint64_t>(st.st_size));
    } else if (S_ISDIR(st.st_mode) && depth < 64) {
      // Each level keeps a descriptor open, hence the depth bound. O_NOFOLLOW refuses a folder
      // replaced by a link since the check above.
      int child = ::openat(::dirfd(dir.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) list(child, prefix + name + "/", out, depth + 1);
    }
  }
}

}  // namespace

std::unordered_map<std::string, std::uint64_t> file_sizes_below(const std::filesystem::path& root) {
  Sizes sizes;
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) list(fd, "", sizes, 0);
  return sizes;
}

}  // namespace platform
