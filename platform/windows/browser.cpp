/*
 * Hands a URL to the shell's "open" verb; ShellExecuteW reports success as a value above 32.
 */
#include "platform/browser.hpp"

#include <windows.h>
#include <shellapi.h>

#include "platform/windows/wide.hpp"

namespace platform {

bool open_url(const std::string& url) {
  auto r = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", win::widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return r > 32;
}

}  // namespace platform
