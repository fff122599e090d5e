#include "platform/browser.hpp"

#include <system_error>

#include "platform/process.hpp"

namespace platform {

bool open_url(const std::string& url) {
  try {
    // An argument vector, not a shell line: the address cannot become a command.
    spawn_detached({"xdg-open", url});
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace platform
