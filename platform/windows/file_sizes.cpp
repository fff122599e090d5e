/*
 * Walks a folder tree depth first and maps the path of each file it records, relative to the root
 * and with "/" separators, to its size in bytes. A folder that cannot be listed adds nothing, and
 * no error is reported.
 */
#include "platform/file_sizes.hpp"

#include <windows.h>

#include "platform/windows/wide.hpp"

namespace platform {
namespace {

using Sizes = std::unordered_map<std::string, std::uint64_t>;

struct FindCloser {
  HANDLE handle;
  ~FindCloser() { FindClose(handle); }
};

// Lists the folder `dir` (a wide path), its files' names prefixed with `prefix`.
void list(const std::wstring& dir, const std::string& prefix, Sizes& out, int depth) {
  WIN32_FIND_DATAW data;
  HANDLE found = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                  FIND_FIRST_EX_LARGE_FETCH);
  if (found == INVALID_HANDLE_VALUE) return;
  FindCloser closer{found};
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;  // links are not followed
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The root is depth 0: a folder at depth 64 is still listed, its subfolders are not.
      if (depth < 64) list(dir + L"\\" + name, prefix + win::narrow(name) + "/", out, depth + 1);
      continue;
    }
    // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301.
    out.emplace(prefix + win::narrow(name),
                (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  } while (FindNextFileW(found, &data));
}

}  // namespace

std::unordered_map<std::string, std::uint64_t> file_sizes_below(const std::filesystem::path& root) {
  Sizes sizes;
  list(root.wstring(), "", sizes, 0);
  return sizes;
}

}  // namespace platform
