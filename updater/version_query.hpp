// The query to the version service: GET <base>/version?app_id=<id>.
#pragma once

#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace updater {

// Largest version reply read; a longer one is no usable reply.
inline constexpr std::uint64_t MAX_VERSION_REPLY = 1024 * 1024;
// Longest time the query may take in all (a reply trickling in a byte at a time would keep
// the update worker for ever under the per-wait bound alone).
inline constexpr std::chrono::seconds VERSION_QUERY_DEADLINE{30};

// The environment variable that, when set and not empty, replaces SERVER_URL.
inline constexpr const char* SERVER_URL_VARIABLE = "KESTRINE_SERVER_URL";
// The version service's address: $KESTRINE_SERVER_URL, or the built-in SERVER_URL.
std::string server_url();

// The parsed JSON reply when the final status is exactly 200 and the body is JSON; nothing on
// any other status or failure. `base_url` is the service's address (the entry uses SERVER_URL).
std::optional<boost::json::value> fetch_version_info(const std::string& app_id,
                                                     const std::string& base_url);
// The same against server_url().
std::optional<boost::json::value> fetch_version_info(const std::string& app_id);

}  // namespace updater

namespace updater {

// The values of a reply that offers a newer release.
struct Offer {
  std::string version;              // as received (a string, since it parsed as newer)
  boost::json::value download_url;  // empty string when absent
  boost::json::value md5;           // empty string when absent
  boost::json::value notes;         // empty string when absent
  boost::json::value signature;     // empty string when absent: the release statement's signature file
  boost::json::value patches;       // null when absent: patches from earlier releases (patch.hpp)
};

// The update worker's query and decision: the offer when the service names a newer version
// than `current_version`; nothing, in silence, when there is no usable reply; nothing, with
// the console line "[更新] 已是最新版本 v<current>", when the version is not newer.
std::optional<Offer> find_offer(const std::string& app_id, const std::string& current_version,
                                const std::string& base_url);

}  // namespace updater
