/*
 * Blocks on a topmost error message until the user dismisses it; false means it could not be
 * shown.
 */
#include "platform/error_box.hpp"

#include <windows.h>

#include "platform/windows/wide.hpp"

namespace platform {

bool show_error_box(const std::string& title, const std::string& text) {
  return MessageBoxW(nullptr, win::widen(text).c_str(), win::widen(title).c_str(),
                     MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST) != 0;
}

}  // namespace platform
