// Entry of the self-update: asks the version service in the background and, when a newer
// release exists, leads the user through notice, download, verification and replacement.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tk/message_box.hpp"
#include "tk/widget.hpp"

namespace updater {

// Starts the check on a background thread and returns at once. Called once per run on the GUI
// thread with the main window, the application identifier and the running version. Asks
// server_url() ($KESTRINE_SERVER_URL or SERVER_URL), keeps its files in this user's private
// folder inside the temporary directory, and uses the standard message boxes.
void check_and_update(tk::Widget parent_root, std::string app_id, std::string current_version);

// What the flow uses besides the main window; empty members take the defaults above.
struct UpdateOptions {
  std::string server_url;
  std::filesystem::path temp_dir;  // where the private temporary folder is made
  std::shared_ptr<tk::MessageBox> boxes;
  // The public keys whose releases are accepted, in the form of the build setting
  // UPDATE_PUBLIC_KEYS (one base64 key or key file text after another); nothing: the built-in
  // ones. With no key at all no update is offered: the check says so on the console and asks
  // no service.
  std::optional<std::string> public_keys;
};
void check_and_update(tk::Widget parent_root, std::string app_id, std::string current_version,
                      UpdateOptions options);

// The full path of the running program's executable.
std::filesystem::path _get_current_exe();

}  // namespace updater
