#include "destroy_watch.hpp"

namespace updater {

void on_destroy(const tk::Widget& w, std::function<void()> fn) {
  tk::Interp& interp = w.interp();
  // The command must outlive the window's own event handlers, which run before its bindings,
  // so it is not owned by the window; it deletes itself after the window's own event.
  const std::string name = "::_updater_destroyed" + std::to_string(interp.next_id());
  interp.create_command(name, [&interp, name, path = w.path(), fn = std::move(fn)](
                                  const std::vector<std::string>& args) {
    if (args.empty() || args[0] != path) return std::string();
    fn();
    interp.call({"rename", name, ""});
    return std::string();
  });
  interp.call({"bind", w.path(), "<Destroy>", name + " %W"});
}

}  // namespace updater
