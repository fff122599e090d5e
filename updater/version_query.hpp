// The query to the version service: GET <base>/version?app_id=<id>.
#pragma once

#include <boost/json/value.hpp>

#include <optional>
#include <string>

namespace updater {

// The parsed JSON reply when the final status is exactly 200 and the body is JSON; nothing on
// any other status or failure. `base_url` is the service's address (the entry uses SERVER_URL).
std::optional<boost::json::value> fetch_version_info(const std::string& app_id,
                                                     const std::string& base_url);

}  // namespace updater
