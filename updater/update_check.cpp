#include "update_check.hpp"

#include "console.hpp"
#include "version.hpp"
#include "version_query.hpp"

#include <vorandel_settings.hpp>

#include <thread>

namespace updater {

void check_and_update(tk::Widget /*parent_root*/, std::string app_id, std::string current_version) {
  std::thread([app_id = std::move(app_id), current_version = std::move(current_version)] {
    auto reply = fetch_version_info(app_id, settings::SERVER_URL);
    if (!reply || !reply->is_object()) return;
    const auto* version = reply->as_object().if_contains("version");
    if (!version || !_is_newer(*version, current_version))
      console_line("已是最新版本 v" + current_version);
  }).detach();
}

}  // namespace updater
