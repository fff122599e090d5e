// The kit's fixed settings and the key codes of keys held down in the browser.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace domira {

namespace config {

// Static files: URL prefix, directory (relative to the working directory) and mount name.
inline constexpr std::string_view STATIC_ROUTE = "/static";
inline constexpr std::string_view STATIC_DIRECTORY = "static/";
inline constexpr std::string_view STATIC_NAME = "static";

// Key of the session-cookie signer. Read once, on first use, from the environment variable
// DOMIRA_SECRET_KEY. Without it the key kept in secret_key_file() is used, made there (64
// random hexadecimal digits, the file private to the user) when there is none, so that
// sessions survive a restart; a warning names the file. Only when no file can be kept is a
// random key made for this run alone, with a warning that sessions will not survive a
// restart. The code holds no key.
const std::string& SECRET_KEY();
// Reads the key as SECRET_KEY does, afresh on every call (SECRET_KEY keeps the first).
std::string load_secret_key();
// Where the key is kept when DOMIRA_SECRET_KEY is not set: domira/secret_key in the user's
// cache folder ($XDG_CACHE_HOME when absolute, else ~/.cache).
std::filesystem::path secret_key_file();
// The key kept in `file`: read when the file is the user's own, private and holds a key;
// otherwise a new key is made and written there (mode 0600, its folder 0700). Nothing when
// the file can be neither read nor written.
std::optional<std::string> kept_secret_key(const std::filesystem::path& file);

inline constexpr bool DEBUG = true;
inline constexpr std::string_view SESSION_COOKIE_NAME = "session_id";
// Seconds a session cookie is valid, from its issue: the browser drops it then, and the server
// treats an older cookie as none (a new session), as it carries its time of issue.
inline constexpr std::int64_t COOKIE_MAX_AGE = 86400;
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

// A page whose socket ends without its browser leaving it (a dropped connection, a proxy that
// cut it, a socket closed for not reading) waits this many seconds for its browser to connect
// again, and the client script reconnects. 0: the page is released when its socket closes
// and the client does not reconnect.
inline constexpr std::int64_t RECONNECT_SECONDS = 60;
// Bytes of frames sent to a page and not yet acknowledged by its browser that are kept for a
// reconnect; a browser that missed older ones finds its page gone (and reloads).
inline constexpr std::size_t REPLAY_LIMIT = 64 * 1024;
// Bytes of frames that may wait behind the one being written to a socket; a socket whose
// browser does not read them is closed (its page then waits for a reconnect).
inline constexpr std::size_t OUTBOX_LIMIT = 256 * 1024;
// A frame whose write makes no progress for this many seconds closes its socket.
inline constexpr std::int64_t WRITE_TIMEOUT_SECONDS = 30;
// Records of one browser frame that are handled; the rest of the frame is dropped with one
// log line, so that one frame costs the loop a bounded time.
inline constexpr std::size_t FRAME_RECORD_LIMIT = 1000;

// What one browser session may hold. Sockets beyond the limit are refused (HTTP 429); a page
// beyond it releases the session's oldest page that has no socket, or is refused (429) when
// every page is bound; a callback beyond it drops the session's oldest waiting callbacks.
inline constexpr std::size_t SESSION_SOCKET_LIMIT = 64;
inline constexpr std::size_t SESSION_PAGE_LIMIT = 100;
inline constexpr std::size_t SESSION_CALLBACK_LIMIT = 10000;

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
// The member whose value is exactly `code`, if any (no failure: for input from browsers).
std::optional<KEY> find_key(std::string_view code);

}  // namespace domira
