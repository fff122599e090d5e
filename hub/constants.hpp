// Module-wide constants of the launcher hub.
#pragma once

#include <filesystem>
#include <string>

namespace hub {

inline const std::string APP_TITLE = "Vorandel";
inline const std::string APP_VERSION = "1.1.0";
inline const std::string APP_VERSION_DISPLAY = "v" + APP_VERSION;
// Identifier of this product at the version service.
inline const std::string APP_ID = "kestrine";
// The maker's website (deployment setting).
extern const std::string WEBSITE;
// BASE_DIR, the directory that holds the tool programs and the other files the program
// carries, is found by start-up (hub/resources/program_files.hpp) and handed to the main
// window: the resource directory of the packaged program, else the executable's directory.

// Font families the UI asks for (mapped to installed fonts on Linux).
inline const std::string UI_FONT = "微软雅黑";
inline const std::string EMOJI_FONT = "Segoe UI Emoji";
inline const std::string MONO_FONT = "Consolas";

// A Tk font description: family, size in points, optional styles ("bold", "underline").
std::string font(const std::string& family, int size, const std::string& style = {});

}  // namespace hub
