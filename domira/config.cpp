/*
 * Resolves the settings that come from the environment and maps browser key codes to KEY members
 * and back. The session key is sought in order: the environment variable, then a private file,
 * then a fresh random key, with each step falling through to the next when it yields nothing.
 * SECRET_KEY caches the outcome for the process, while the host, port and other environment
 * settings are read again on each call. The key lookups share one constant table whose positions
 * match the enum values.
 */
#include "domira/config.hpp"

#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <unordered_map>

#include "domira/errors.hpp"
#include "domira/log.hpp"

namespace domira {
namespace config {

namespace {

std::string random_key() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw Error("could not make a random secret key");
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char byte : bytes) {
    // High half first, so byte 0x3f gives "3f"; 32 bytes make the 64 characters that is_key_text
    // demands on the next read.
    key.push_back(hex[byte >> 4]);
    key.push_back(hex[byte & 0xF]);
  }
  return key;
}

}  // namespace

std::filesystem::path secret_key_file() {
  std::filesystem::path cache;
  // A relative or unset XDG_CACHE_HOME falls through to HOME; if that is unusable too, the empty
  // path tells kept_secret_key that there is nowhere to keep a key.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    cache = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    cache = std::filesystem::path(home) / ".cache";
  } else {
    return {};
  }
  return cache / "domira" / "secret_key";
}

namespace {

constexpr std::size_t kept_key_size = 64;

bool is_key_text(std::string_view text) {
  if (text.size() != kept_key_size) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The key in `file` when it is a regular file of this user that no one else may read or write.
std::optional<std::string> read_private_key(const std::filesystem::path& file) {
  // O_NOFOLLOW refuses a symbolic link as the file itself. Owner and mode are then checked on the
  // open descriptor, so the file checked is the file read.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> key;
  struct stat info {};
  // Room for the key, its newline and one byte more, so that a longer file fails the size test
  // instead of passing as a cut-off key.
  char text[kept_key_size + 2];
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
      (info.st_mode & (S_IRWXG | S_IRWXO)) == 0) {
    const ssize_t got = ::read(fd, text, sizeof text);
    // A failed read becomes an empty text, which is_key_text rejects.
    std::string_view content(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    if (content.ends_with('\n')) content.remove_suffix(1);
    if (is_key_text(content)) key = std::string(content);
  }
  ::close(fd);
  return key;
}

// Writes `key` to `file` through a private temporary file renamed over it, so that the file
// is never seen half written or readable by others.
bool write_private_key(const std::filesystem::path& file, const std::string& key) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  ::chmod(file.parent_path().c_str(), 0700);
  // In the same folder as the target, because rename replaces a file atomically only within one
  // file system.
  std::string temporary = file.string() + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  const std::string line = key + "\n";
  // A short write counts as failure, and fsync comes before the rename so that a crash does not
  // leave the final name on missing data.
  const bool written = ::fchmod(fd, 0600) == 0 &&
                       ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                       ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> kept_secret_key(const std::filesystem::path& file) {
  if (file.empty()) return std::nullopt;
  if (auto key = read_private_key(file)) return key;
  // Also reached when a file exists but was rejected; the rename then replaces it.
  std::string key = random_key();
  if (!write_private_key(file, key)) return std::nullopt;
  return key;
}

std::string load_secret_key() {
  // An empty variable counts as unset; any other text is taken as it stands, without the
  // hexadecimal check.
  if (const char* text = std::getenv("DOMIRA_SECRET_KEY"); text != nullptr && *text != '\0') {
    return text;
  }
  const std::filesystem::path file = secret_key_file();
  if (auto key = kept_secret_key(file)) {
    log(LogLevel::warning, "DOMIRA_SECRET_KEY is not set: using the key kept in " + file.string() +
                               " (DOMIRA_SECRET_KEY overrides it)");
    return *key;
  }
  log(LogLevel::warning,
      "DOMIRA_SECRET_KEY is not set and no key can be kept in " + file.string() +
          ": using a random key made at start; sessions will not survive a restart");
  return random_key();
}

namespace {

std::string environment(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

std::string listen_host() {
  std::string host = environment("DOMIRA_HOST");
  return host.empty() ? std::string(HOST) : host;
}

std::string PUBLIC_URL() { return environment("DOMIRA_PUBLIC_URL"); }
std::string WORKER() { return environment("DOMIRA_WORKER"); }

std::uint16_t listen_port() {
  const std::string digits = environment("DOMIRA_PORT");
  if (digits.empty()) return PORT;
  unsigned value = 0;
  auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check rejects trailing text: "80x" parses as 80 but stops at the x. A sign or leading
  // space fails in from_chars.
  if (failure != std::errc() || end != digits.data() + digits.size() || value > 65535) {
    throw Error("DOMIRA_PORT must be a whole number from 0 to 65535, not '" + printable(digits) + "'");
  }
  return static_cast<std::uint16_t>(value);
}

const std::string& SECRET_KEY() {
  // If loading throws, the static stays uninitialised and the next call tries again.
  static const std::string key = load_secret_key();
  return key;
}

}  // namespace config

namespace {

struct KeyEntry {
  std::string_view name;
  std::string_view value;
};

// Expanded from the same list as the enum, so entry i describes the KEY with value i.
constexpr std::array<KeyEntry, KEY_COUNT> key_entries = {{
#define DOMIRA_KEY_ENTRY(name, value) {#name, value},
    DOMIRA_KEY_MEMBERS(DOMIRA_KEY_ENTRY)
#undef DOMIRA_KEY_ENTRY
}};

// The map's views point into string literals, so they stay valid for the whole run.
const std::unordered_map<std::string_view, KEY>& keys_by_value() {
  static const auto table = [] {
    std::unordered_map<std::string_view, KEY> map;
    for (std::size_t i = 0; i < KEY_COUNT; ++i) map.emplace(key_entries[i].value, static_cast<KEY>(i));
    return map;
  }();
  return table;
}

}  // namespace

const std::array<KEY, KEY_COUNT>& all_keys() {
  static const auto keys = [] {
    std::array<KEY, KEY_COUNT> list{};
    for (std::size_t i = 0; i < KEY_COUNT; ++i) list[i] = static_cast<KEY>(i);
    return list;
  }();
  return keys;
}

std::string_view key_name(KEY key) { return key_entries.at(static_cast<std::size_t>(key)).name; }
std::string_view key_value(KEY key) { return key_entries.at(static_cast<std::size_t>(key)).value; }

std::optional<KEY> find_key(std::string_view code) {
  const auto& table = keys_by_value();
  if (auto found = table.find(code); found != table.end()) return found->second;
  return std::nullopt;
}

KEY key_from_value(std::string_view code) {
  if (auto key = find_key(code)) return *key;
  throw ValueError("'" + std::string(code) + "' is not a valid KEY");
}

}  // namespace domira
