/*
 * Finds the local application data folder, creating it if needed, and falls back to temp_dir()
 * when the shell gives none.
 */
#include <shlobj.h>
#include <windows.h>

#include "platform/paths.hpp"

namespace platform {

std::filesystem::path user_cache_dir() {
  wchar_t* folder = nullptr;
  std::filesystem::path result;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder)))
    result = std::filesystem::path(folder);
  CoTaskMemFree(folder);
  return result.empty() ? temp_dir() : result;
}

}  // namespace platform
