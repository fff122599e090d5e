// One card of the main window: a Tk frame showing a tool entry with its launch button.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "hub/tool_registry.hpp"
#include "tk/widget.hpp"

namespace hub {

class ToolCard : public tk::Widget {
 public:
  using LaunchCallback = std::function<void(const ToolEntry&)>;

  // Builds the card inside `parent`; the creator packs it. The card must outlive its widget.
  ToolCard(const tk::Widget& parent, const ToolEntry& tool, LaunchCallback launch_cb,
           const tk::Options& options = {});
  ToolCard(const ToolCard&) = delete;
  ToolCard& operator=(const ToolCard&) = delete;

  const ToolEntry tool;
  const LaunchCallback launch_cb;
  const bool _coming;
  std::optional<tk::Widget> _btn;

  void _on_enter();
  void _on_leave();
  // Gives `color` to `widget` and every widget inside it whose normal background is the
  // card colour; others (strip, badge, line, button) keep theirs.
  void _set_bg_recursive(const tk::Widget& widget, const std::string& color);

 private:
  void _build();
  std::set<std::string> card_coloured_;  // paths of the widgets with the card background
};

}  // namespace hub
