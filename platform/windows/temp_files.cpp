#include "platform/temp_files.hpp"

#include <windows.h>
#include <sddl.h>

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/paths.hpp"
#include "platform/text.hpp"

namespace platform {
namespace {

constexpr std::intptr_t CLOSED = -1;  // INVALID_HANDLE_VALUE

[[noreturn]] void throw_error(DWORD code, const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(static_cast<int>(code), std::system_category(), what + " " + path_utf8(path));
}

// The current user's security identifier as text ("S-1-5-21-...").
std::wstring user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<char> buffer(size);
  std::wstring text;
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    wchar_t* sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
      text = sid;
      LocalFree(sid);
    }
  }
  CloseHandle(token);
  return text;
}

// Removes whatever file or link has this name, ignoring its absence. A link is removed itself,
// never what it points to.
void remove_entry(const std::filesystem::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  if (!removed && GetLastError() != ERROR_FILE_NOT_FOUND) throw_error(GetLastError(), "cannot remove", path);
}

HANDLE open_new(const std::filesystem::path& path, DWORD access) {
  HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw_error(GetLastError(), "cannot create", path);
  return h;
}

}  // namespace

// The per-user temporary folder of Windows is already closed to other accounts; the folder made
// here is also given an access list of its own (this user only, not inherited), and one found
// under that name is used only when it is a real folder, not a link or junction.
std::filesystem::path private_temp_dir(const std::filesystem::path& parent) {
  std::filesystem::path dir = parent / "kestrine";
  std::wstring sid = user_sid();
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
  std::wstring sddl = L"D:P(A;OICI;FA;;;" + sid + L")";
  if (!sid.empty())
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sa.lpSecurityDescriptor, nullptr);
  BOOL made = CreateDirectoryW(dir.c_str(), sa.lpSecurityDescriptor ? &sa : nullptr);
  DWORD error = GetLastError();
  if (sa.lpSecurityDescriptor) LocalFree(sa.lpSecurityDescriptor);
  if (!made && error != ERROR_ALREADY_EXISTS) throw_error(error, "cannot create", dir);
  DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    throw_error(ERROR_ALREADY_EXISTS, "not a private folder:", dir);
  return dir;
}

std::filesystem::path private_temp_dir() { return private_temp_dir(temp_dir()); }

OutputFile OutputFile::create(const std::filesystem::path& path) {
  remove_entry(path);
  return OutputFile(reinterpret_cast<std::intptr_t>(open_new(path, GENERIC_WRITE)));
}

OutputFile OutputFile::append(const std::filesystem::path& path) {
  // Only a plain file with no other name is appended to; anything else is replaced.
  HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info) && info.nNumberOfLinks == 1 &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
      return OutputFile(reinterpret_cast<std::intptr_t>(h));
    CloseHandle(h);
  }
  remove_entry(path);
  return OutputFile(reinterpret_cast<std::intptr_t>(open_new(path, FILE_APPEND_DATA)));
}

bool OutputFile::write(std::string_view bytes) {
  if (handle_ == CLOSED) return false;
  while (!bytes.empty()) {
    DWORD n = 0;
    DWORD want = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), want, &n, nullptr) || n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

bool OutputFile::close() {
  if (handle_ == CLOSED) return true;
  return CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, CLOSED))) != 0;
}

}  // namespace platform
