#include "version_query.hpp"

#include "console.hpp"
#include "http_fetch.hpp"
#include "version.hpp"

#include <boost/json/parse.hpp>
#include <vorandel_settings.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include <cstdlib>

namespace updater {

std::optional<boost::json::value> fetch_version_info(const std::string& app_id,
                                                     const std::string& base_url) {
  using namespace std::chrono_literals;
  const std::string url =
      base_url + "/version?app_id=" + boost::urls::encode(app_id, boost::urls::unreserved_chars);
  auto reply = fetch_small(HttpGetRequest{url, 5s, 5s, VERSION_QUERY_DEADLINE}, MAX_VERSION_REPLY);
  if (!reply || reply->status != 200) return std::nullopt;
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(reply->body, ec);
  if (ec) return std::nullopt;
  return value;
}

std::string server_url() {
  const char* from_env = std::getenv(SERVER_URL_VARIABLE);
  // Read afresh on each call; the null test must precede the dereference.
  return from_env && *from_env ? std::string(from_env) : std::string(settings::SERVER_URL);
}

std::optional<boost::json::value> fetch_version_info(const std::string& app_id) {
  return fetch_version_info(app_id, server_url());
}

std::optional<Offer> find_offer(const std::string& app_id, const std::string& current_version,
                                const std::string& base_url) {
  auto reply = fetch_version_info(app_id, base_url);
  if (!reply || !reply->is_object()) return std::nullopt;
  const auto& obj = reply->as_object();
  auto field = [&](const char* key) -> boost::json::value {
    const auto* v = obj.if_contains(key);
    return v ? *v : boost::json::value(boost::json::string());
  };
  boost::json::value version = field("version");
  if (!_is_newer(version, current_version)) {
    console_line("已是最新版本 v" + current_version);
    return std::nullopt;
  }
  return Offer{std::string(version.as_string()), field("download_url"), field("md5"), field("notes"),
               field("signature"), obj.contains("patches") ? obj.at("patches") : boost::json::value()};
}

}  // namespace updater
