#include "version_query.hpp"

#include "console.hpp"
#include "http_client.hpp"
#include "version.hpp"

#include <boost/json/parse.hpp>
#include <vorandel_settings.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace updater {
namespace {

size_t append_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

std::optional<boost::json::value> fetch_version_info(const std::string& app_id,
                                                     const std::string& base_url) {
  using namespace std::chrono_literals;
  const std::string url =
      base_url + "/version?app_id=" + boost::urls::encode(app_id, boost::urls::unreserved_chars);
  char error[CURL_ERROR_SIZE];
  std::string body;
  try {
    CurlHandle h = make_get_handle(url, 5s, 5s, error);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(h.get()) != CURLE_OK) return std::nullopt;
    long status = 0;
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  boost::system::error_code ec;
  boost::json::value reply = boost::json::parse(body, ec);
  if (ec) return std::nullopt;
  return reply;
}

std::optional<boost::json::value> fetch_version_info(const std::string& app_id) {
  return fetch_version_info(app_id, settings::SERVER_URL);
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
  return Offer{std::string(version.as_string()), field("download_url"), field("md5"), field("notes")};
}

}  // namespace updater
