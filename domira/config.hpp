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

// Where a server listens when the application names no address or port: the environment
// variables DOMIRA_HOST and DOMIRA_PORT (0: a free port) when set, else HOST and PORT, so
// that one program can run as several workers. A DOMIRA_PORT that is not a whole number
// from 0 to 65535 throws domira::Error.
std::string listen_host();
std::uint16_t listen_port();

// Behind a proxy (README, "Many processes and machines"): the address browsers reach the
// server under (DOMIRA_PUBLIC_URL, for instance https://bids.example.com; the page's socket
// URL is made from it, and Host and Origin checks take its name) and the number of this
// worker among several (DOMIRA_WORKER; its pages' sockets then open at /ws/<WORKER>/, which
// the proxy sends to it). Empty when not set; the server checks their form.
std::string PUBLIC_URL();
std::string WORKER();

// Largest incoming WebSocket message, in bytes; a larger one closes that socket (code 1009).
inline constexpr std::size_t WEBSOCKET_MAX_MESSAGE_SIZE = 1024 * 1024;
// Bytes of unfinished incoming WebSocket messages that all sockets together may hold; a
// socket whose message would go beyond is closed (code 1013, try again later).
inline constexpr std::size_t WEBSOCKET_PARTIAL_TOTAL = 64 * 1024 * 1024;

// A served page whose browser has not connected its socket by the time this many later pages
// were served, or within this many seconds, is released (every request leaves a page behind).
inline constexpr std::size_t UNCLAIMED_PAGE_LIMIT = 10000;
inline constexpr std::int64_t UNCLAIMED_PAGE_SECONDS = 120;

// A WebSocket that has not bound its page (sent "connect") within this many seconds is closed.
inline constexpr std::int64_t UNBOUND_SOCKET_SECONDS = 5;

// A port still in use when the server starts (an earlier server's sockets are torn down a few
// milliseconds after its process ends) is tried again for this many seconds.
inline constexpr std::int64_t BUSY_PORT_SECONDS = 3;

}  // namespace config

// Physical keys (KeyboardEvent `code` values) that the kit reports as held down.
// Members carry text values; lookup is by value only, exact and case-sensitive.
#define DOMIRA_KEY_MEMBERS(ENTRY) \
  ENTRY(A, "KeyA") \
  ENTRY(B, "KeyB") \
  ENTRY(C, "KeyC") \
  ENTRY(D, "KeyD") \
  ENTRY(E, "KeyE") \
  ENTRY(F, "KeyF") \
  ENTRY(G, "KeyG") \
  ENTRY(H, "KeyH") \
  ENTRY(I, "KeyI") \
  ENTRY(J, "KeyJ") \
  ENTRY(K, "KeyK") \
  ENTRY(L, "KeyL") \
  ENTRY(M, "KeyM") \
  ENTRY(N, "KeyN") \
  ENTRY(O, "KeyO") \
  ENTRY(P, "KeyP") \
  ENTRY(Q, "KeyQ") \
  ENTRY(R, "KeyR") \
  ENTRY(S, "KeyS") \
  ENTRY(T, "KeyT") \
  ENTRY(U, "KeyU") \
  ENTRY(V, "KeyV") \
  ENTRY(W, "KeyW") \
  ENTRY(X, "KeyX") \
  ENTRY(Y, "KeyY") \
  ENTRY(Z, "KeyZ") \
  ENTRY(Digit_0, "Digit0") \
  ENTRY(Digit_1, "Digit1") \
  ENTRY(Digit_2, "Digit2") \
  ENTRY(Digit_3, "Digit3") \
  ENTRY(Digit_4, "Digit4") \
  ENTRY(Digit_5, "Digit5") \
  ENTRY(Digit_6, "Digit6") \
  ENTRY(Digit_7, "Digit7") \
  ENTRY(Digit_8, "Digit8") \
  ENTRY(Digit_9, "Digit9") \
  ENTRY(F1, "F1") \
  ENTRY(F2, "F2") \
  ENTRY(F3, "F3") \
  ENTRY(F4, "F4") \
  ENTRY(F5, "F5") \
  ENTRY(F6, "F6") \
  ENTRY(F7, "F7") \
  ENTRY(F8, "F8") \
  ENTRY(F9, "F9") \
  ENTRY(F10, "F10") \
  ENTRY(F11, "F11") \
  ENTRY(F12, "F12") \
  ENTRY(F13, "F13") \
  ENTRY(F14, "F14") \
  ENTRY(F15, "F15") \
  ENTRY(F16, "F16") \
  ENTRY(F17, "F17") \
  ENTRY(F18, "F18") \
  ENTRY(F19, "F19") \
  ENTRY(F20, "F20") \
  ENTRY(Numpad_0, "Numpad0") \
  ENTRY(Numpad_1, "Numpad1") \
  ENTRY(Numpad_2, "Numpad2") \
  ENTRY(Numpad_3, "Numpad3") \
  ENTRY(Numpad_4, "Numpad4") \
  ENTRY(Numpad_5, "Numpad5") \
  ENTRY(Numpad_6, "Numpad6") \
  ENTRY(Numpad_7, "Numpad7") \
  ENTRY(Numpad_8, "Numpad8") \
  ENTRY(Numpad_9, "Numpad9") \
  ENTRY(NumLock, "NumLock") \
  ENTRY(Numpad_Add, "NumpadAdd") \
  ENTRY(Numpad_Comma, "NumpadComma") \
  ENTRY(Numpad_Decimal, "NumpadDecimal") \
  ENTRY(Numpad_Divide, "NumpadDivide") \
  ENTRY(Numpad_Enter, "NumpadEnter") \
  ENTRY(Numpad_Equal, "NumpadEqual") \
  ENTRY(Numpad_Multiply, "NumpadMultiply") \
  ENTRY(Numpad_Subtract, "NumpadSubtract") \
  ENTRY(ArrowDown, "ArrowDown") \
  ENTRY(ArrowLeft, "ArrowLeft") \
  ENTRY(ArrowRight, "ArrowRight") \
  ENTRY(ArrowUp, "ArrowUp") \
  ENTRY(AltLeft, "AltLeft") \
  ENTRY(AltRight, "AltRight") \
  ENTRY(ControlLeft, "ControlLeft") \
  ENTRY(ControlRight, "ControlRight") \
  ENTRY(OSLeft, "OSLeft") \
  ENTRY(OSRight, "OSRight") \
  ENTRY(MetaLeft, "MetaLeft") \
  ENTRY(MetaRight, "MetaRight") \
  ENTRY(ShiftLeft, "ShiftLeft") \
  ENTRY(ShiftRight, "ShiftRight") \
  ENTRY(Backspace, "Backspace") \
  ENTRY(CapsLock, "CapsLock") \
  ENTRY(Delete, "Delete") \
  ENTRY(Escape, "Escape") \
  ENTRY(End, "End") \
  ENTRY(Home, "Home") \
  ENTRY(PageDown, "PageDown") \
  ENTRY(PageUp, "PageUp") \
  ENTRY(Backquote, "Backquote") \
  ENTRY(Comma, "Comma") \
  ENTRY(Period, "Period") \
  ENTRY(Quote, "Quote") \
  ENTRY(Semicolon, "Semicolon") \
  ENTRY(Backslash, "Backslash") \
  ENTRY(Slash, "Slash") \
  ENTRY(BracketLeft, "BracketLeft") \
  ENTRY(BracketRight, "BracketRight") \
  ENTRY(IntlBackslash, "IntlBackslash") \
  ENTRY(Equal, "Equal") \
  ENTRY(IntlRo, "IntlRo") \
  ENTRY(IntlYen, "IntlYen") \
  ENTRY(Minus, "Minus") \
  ENTRY(Enter, "Enter") \
  ENTRY(Space, "Space") \
  ENTRY(Tab, "Tab")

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
