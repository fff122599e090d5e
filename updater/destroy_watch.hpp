// Runs a closure when a Tk window itself is destroyed (not for the Destroy events of its
// children, which also reach a top-level's binding).
#pragma once

#include <functional>

#include "tk/widget.hpp"

namespace updater {

// `fn` runs once, on the GUI thread, when `w` is destroyed; the binding's command then
// removes itself. Replaces an earlier <Destroy> binding of `w`.
void on_destroy(const tk::Widget& w, std::function<void()> fn);

}  // namespace updater
