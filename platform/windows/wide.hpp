// UTF-8 <-> UTF-16 for the Win32 API.
#pragma once

#include <string>

namespace platform::win {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);

}  // namespace platform::win
