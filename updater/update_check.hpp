// Entry of the self-update: asks the version service in the background and, when a newer
// release exists, leads the user through notice, download, verification and replacement.
#pragma once

#include <string>

#include "tk/widget.hpp"

namespace updater {

// Starts the check on a background thread and returns at once. Called once per run on the GUI
// thread with the main window, the application identifier and the running version.
void check_and_update(tk::Widget parent_root, std::string app_id, std::string current_version);

}  // namespace updater
