#include "hub/startup_failure.hpp"

#include <cstdio>
#include <exception>

#include "platform/error_box.hpp"
#include "tk/interp.hpp"

namespace hub {

std::string startup_failure_text(const std::string& detail) {
  return "程序无法启动。\n请重新安装程序，或联系技术支持。\n\n详细信息：" + detail;
}

void report_startup_failure(const std::string& detail) {
  std::fprintf(stderr, "vorandel: %s\n", detail.c_str());
  std::fflush(stderr);
  const std::string text = startup_failure_text(detail);
  if (platform::show_error_box(STARTUP_FAILURE_TITLE, text)) return;
  try {
    tk::Interp interp;
    interp.call({"wm", "withdraw", "."});
    interp.call({"tk_messageBox", "-icon", "error", "-type", "ok", "-title", STARTUP_FAILURE_TITLE, "-message", text});
  } catch (const std::exception&) {
    // Tk cannot start either (no display): standard error is all there is.
  }
}

}  // namespace hub
