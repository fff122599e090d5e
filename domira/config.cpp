#include "domira/config.hpp"

#include <openssl/rand.h>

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
    key.push_back(hex[byte >> 4]);
    key.push_back(hex[byte & 0xF]);
  }
  return key;
}

}  // namespace

std::string load_secret_key() {
  if (const char* text = std::getenv("DOMIRA_SECRET_KEY"); text != nullptr && *text != '\0') {
    return text;
  }
  log(LogLevel::warning,
      "DOMIRA_SECRET_KEY is not set: using a random key made at start; "
      "sessions will not survive a restart");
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
  if (failure != std::errc() || end != digits.data() + digits.size() || value > 65535) {
    throw Error("DOMIRA_PORT must be a whole number from 0 to 65535, not '" + printable(digits) + "'");
  }
  return static_cast<std::uint16_t>(value);
}

const std::string& SECRET_KEY() {
  static const std::string key = load_secret_key();
  return key;
}

}  // namespace config

namespace {

struct KeyEntry {
  std::string_view name;
  std::string_view value;
};

constexpr std::array<KeyEntry, KEY_COUNT> key_entries = {{
#define DOMIRA_KEY_ENTRY(name, value) {#name, value},
    DOMIRA_KEY_MEMBERS(DOMIRA_KEY_ENTRY)
#undef DOMIRA_KEY_ENTRY
}};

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

KEY key_from_value(std::string_view code) {
  const auto& table = keys_by_value();
  if (auto found = table.find(code); found != table.end()) return found->second;
  throw ValueError("'" + std::string(code) + "' is not a valid KEY");
}

}  // namespace domira
