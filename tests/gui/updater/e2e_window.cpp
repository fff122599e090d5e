// The main-window module of the end-to-end stand-in launcher, built once per build with its
// own E2E_VERSION. Its window runs the real update flow against E2E_SERVER_URL; the only
// stand-ins are the user's answers: a timer presses "立即更新 ⬇" on the notice dialog, and the
// confirmation question is answered "yes" through the message-box test double.
//
// At start it appends one line to E2E_REPORT: its version, its window title, the first line
// of the tool program in its BASE_DIR and BASE_DIR itself; then "box|<title>" for every
// message box the flow shows. It accepts releases signed by the keys of E2E_PUBLIC_KEYS. The
// window closes itself after E2E_LIFETIME_MS; an update ends the process earlier, with status 0.
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/module.hpp"
#include "tk/interp.hpp"
#include "tk/message_box.hpp"
#include "updater/update_check.hpp"

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

PLATFORM_MODULE_EXPORT int e2e_run_window(const char* base_dir_text) {
  const std::filesystem::path base_dir(reinterpret_cast<const char8_t*>(base_dir_text));
  tk::Interp interp;
  tk::Widget root = interp.root();
  root.title("Vorandel e2e v" E2E_VERSION);
  root.geometry("600x400+10+10");

  std::string tool_line;
  std::getline(std::ifstream(base_dir / "tool.tcl"), tool_line);
  std::ofstream(env("E2E_REPORT"), std::ios::app)
      << E2E_VERSION << "|" << root.title() << "|" << tool_line << "|" << base_dir.string() << "\n";

  auto boxes = std::make_shared<tk::RecordingMessageBox>();
  boxes->default_answer = true;
  updater::check_and_update(root, "kestrine", E2E_VERSION,
                            updater::UpdateOptions{env("E2E_SERVER_URL"), env("E2E_TEMP_DIR"), boxes,
                                                   env("E2E_PUBLIC_KEYS")});

  std::size_t reported_boxes = 0;
  std::function<void()> report_boxes = [&] {
    for (; reported_boxes < boxes->shown.size(); ++reported_boxes)
      std::ofstream(env("E2E_REPORT"), std::ios::app) << "box|" << boxes->shown[reported_boxes].title << "\n";
    interp.after(50, report_boxes);
  };
  interp.after(50, report_boxes);

  std::function<void()> press_update = [&] {
    for (const tk::Widget& w : root.children()) {
      if (w.widget_class() == "Toplevel" && w.title() == "发现新版本") {
        w.children().at(3).children().at(1).call("invoke");
        return;
      }
    }
    interp.after(50, press_update);
  };
  interp.after(50, press_update);
  interp.after(E2E_LIFETIME_MS, [&] { root.destroy(); });
  interp.main_loop();
  return 3;
}
