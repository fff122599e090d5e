// The kit's fixed settings and the key codes of keys held down in the browser.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace domira {

namespace config {

// Static files: URL prefix, directory (relative to the working directory) and mount name.
inline constexpr std::string_view STATIC_ROUTE = "/static";
inline constexpr std::string_view STATIC_DIRECTORY = "static/";
inline constexpr std::string_view STATIC_NAME = "static";

// Key of the session-cookie signer. Read once, on first use, from the environment variable
// DOMIRA_SECRET_KEY. Without it a random key of 64 printable characters is made and a
// warning is logged that sessions will not survive a restart. The code holds no key.
const std::string& SECRET_KEY();
// Reads the key as SECRET_KEY does, afresh on every call (SECRET_KEY keeps the first).
std::string load_secret_key();

inline constexpr bool DEBUG = true;
inline constexpr std::string_view SESSION_COOKIE_NAME = "session_id";
inline constexpr std::int64_t COOKIE_MAX_AGE = 86400;  // seconds
inline constexpr std::string_view SERVER_LOG_LEVEL = "debug";

// Address and port on which the server listens; also written into the client script's
// WebSocket URL, so the browser always connects its socket here.
inline constexpr std::string_view HOST = "127.0.0.1";
inline constexpr std::uint16_t PORT = 8000;

// Origins admitted by the cross-origin handling, credentials included: the server's own.
inline constexpr std::array<std::string_view, 1> ALLOWED_ORIGINS = {"http://127.0.0.1:8000"};

// Largest incoming WebSocket message, in bytes; a larger one closes that socket (code 1009).
inline constexpr std::size_t WEBSOCKET_MAX_MESSAGE_SIZE = 1024 * 1024;

// A served page whose browser has not connected its socket by the time this many later pages
// were served, or within this many seconds, is released (every request leaves a page behind).
inline constexpr std::size_t UNCLAIMED_PAGE_LIMIT = 10000;
inline constexpr std::int64_t UNCLAIMED_PAGE_SECONDS = 120;

}  // namespace config

// Physical keys (KeyboardEvent `code` values) that the kit reports as held down.
// Members carry text values; lookup is by value only, exact and case-sensitive.
#define DOMIRA_KEY_MEMBERS(X) \
  X(A, "KeyA") \
  X(B, "KeyB") \
  X(C, "KeyC") \
  X(D, "KeyD") \
  X(E, "KeyE") \
  X(F, "KeyF") \
  X(G, "KeyG") \
  X(H, "KeyH") \
  X(I, "KeyI") \
  X(J, "KeyJ") \
  X(K, "KeyK") \
  X(L, "KeyL") \
  X(M, "KeyM") \
  X(N, "KeyN") \
  X(O, "KeyO") \
  X(P, "KeyP") \
  X(Q, "KeyQ") \
  X(R, "KeyR") \
  X(S, "KeyS") \
  X(T, "KeyT") \
  X(U, "KeyU") \
  X(V, "KeyV") \
  X(W, "KeyW") \
  X(X, "KeyX") \
  X(Y, "KeyY") \
  X(Z, "KeyZ") \
  X(Digit_0, "Digit0") \
  X(Digit_1, "Digit1") \
  X(Digit_2, "Digit2") \
  X(Digit_3, "Digit3") \
  X(Digit_4, "Digit4") \
  X(Digit_5, "Digit5") \
  X(Digit_6, "Digit6") \
  X(Digit_7, "Digit7") \
  X(Digit_8, "Digit8") \
  X(Digit_9, "Digit9") \
  X(F1, "F1") \
  X(F2, "F2") \
  X(F3, "F3") \
  X(F4, "F4") \
  X(F5, "F5") \
  X(F6, "F6") \
  X(F7, "F7") \
  X(F8, "F8") \
  X(F9, "F9") \
  X(F10, "F10") \
  X(F11, "F11") \
  X(F12, "F12") \
  X(F13, "F13") \
  X(F14, "F14") \
  X(F15, "F15") \
  X(F16, "F16") \
  X(F17, "F17") \
  X(F18, "F18") \
  X(F19, "F19") \
  X(F20, "F20") \
  X(Numpad_0, "Numpad0") \
  X(Numpad_1, "Numpad1") \
  X(Numpad_2, "Numpad2") \
  X(Numpad_3, "Numpad3") \
  X(Numpad_4, "Numpad4") \
  X(Numpad_5, "Numpad5") \
  X(Numpad_6, "Numpad6") \
  X(Numpad_7, "Numpad7") \
  X(Numpad_8, "Numpad8") \
  X(Numpad_9, "Numpad9") \
  X(NumLock, "NumLock") \
  X(Numpad_Add, "NumpadAdd") \
  X(Numpad_Comma, "NumpadComma") \
  X(Numpad_Decimal, "NumpadDecimal") \
  X(Numpad_Divide, "NumpadDivide") \
  X(Numpad_Enter, "NumpadEnter") \
  X(Numpad_Equal, "NumpadEqual") \
  X(Numpad_Multiply, "NumpadMultiply") \
  X(Numpad_Subtract, "NumpadSubtract") \
  X(ArrowDown, "ArrowDown") \
  X(ArrowLeft, "ArrowLeft") \
  X(ArrowRight, "ArrowRight") \
  X(ArrowUp, "ArrowUp") \
  X(AltLeft, "AltLeft") \
  X(AltRight, "AltRight") \
  X(ControlLeft, "ControlLeft") \
  X(ControlRight, "ControlRight") \
  X(OSLeft, "OSLeft") \
  X(OSRight, "OSRight") \
  X(MetaLeft, "MetaLeft") \
  X(MetaRight, "MetaRight") \
  X(ShiftLeft, "ShiftLeft") \
  X(ShiftRight, "ShiftRight") \
  X(Backspace, "Backspace") \
  X(CapsLock, "CapsLock") \
  X(Delete, "Delete") \
  X(Escape, "Escape") \
  X(End, "End") \
  X(Home, "Home") \
  X(PageDown, "PageDown") \
  X(PageUp, "PageUp") \
  X(Backquote, "Backquote") \
  X(Comma, "Comma") \
  X(Period, "Period") \
  X(Quote, "Quote") \
  X(Semicolon, "Semicolon") \
  X(Backslash, "Backslash") \
  X(Slash, "Slash") \
  X(BracketLeft, "BracketLeft") \
  X(BracketRight, "BracketRight") \
  X(IntlBackslash, "IntlBackslash") \
  X(Equal, "Equal") \
  X(IntlRo, "IntlRo") \
  X(IntlYen, "IntlYen") \
  X(Minus, "Minus") \
  X(Enter, "Enter") \
  X(Space, "Space") \
  X(Tab, "Tab")

enum class KEY : std::uint8_t {
#define DOMIRA_KEY_ENUMERATOR(name, value) name,
  DOMIRA_KEY_MEMBERS(DOMIRA_KEY_ENUMERATOR)
#undef DOMIRA_KEY_ENUMERATOR
};

inline constexpr std::size_t KEY_COUNT = 114;

// Every member, in declaration order.
const std::array<KEY, KEY_COUNT>& all_keys();

// The member's name ("Digit_0") and value ("Digit0").
std::string_view key_name(KEY key);
std::string_view key_value(KEY key);

// The member whose value is exactly `code`; ValueError "'<code>' is not a valid KEY" otherwise.
KEY key_from_value(std::string_view code);

}  // namespace domira
