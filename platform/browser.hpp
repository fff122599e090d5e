// Opening an address in the user's default web browser.
#pragma once

#include <string>

namespace platform {

// Hands `url` to the desktop's opener (xdg-open on Linux, the shell on Windows) without
// waiting. Returns false when the opener cannot be started.
bool open_url(const std::string& url);

}  // namespace platform
