// A stand-in launcher for the end-to-end test: a main window that runs the real update flow
// against the version service named by KESTRINE_SERVER_URL. The only stand-ins are the user's
// answers: a timer presses "立即更新 ⬇" on the notice dialog, and the confirmation question is
// answered "yes" through the message-box test double.
//
// Usage: KESTRINE_SERVER_URL=... TMPDIR=... update_e2e_app
// Ends with status 0 through the update's hand-over; with 3 when no update happened in time.
#include <cstdio>
#include <memory>

#include "tk/interp.hpp"
#include "tk/message_box.hpp"
#include "updater/update_check.hpp"

// The service address and the temporary folder come from the environment, as in the program:
// KESTRINE_SERVER_URL and TMPDIR.
int main() {
  tk::Interp interp;
  tk::Widget root = interp.root();
  root.title("Vorandel e2e");
  root.geometry("600x400+10+10");

  auto boxes = std::make_shared<tk::RecordingMessageBox>();
  boxes->default_answer = true;
  updater::check_and_update(root, "kestrine", "1.1.0", updater::UpdateOptions{{}, {}, boxes});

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
  interp.after(120000, [&] { root.destroy(); });
  interp.main_loop();
  return 3;
}
