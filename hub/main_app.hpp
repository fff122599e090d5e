// The main window: header with theme buttons, the cards of the tool registry, footer.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hub/tool_card.hpp"
#include "hub/tool_launch.hpp"
#include "hub/tool_registry.hpp"
#include "tk/interp.hpp"
#include "tk/message_box.hpp"
#include "tk/widget.hpp"

namespace hub {

inline constexpr int MAIN_WIDTH = 1100;
inline constexpr int MAIN_HEIGHT = 850;
inline constexpr int MAIN_MIN_WIDTH = 980;
inline constexpr int MAIN_MIN_HEIGHT = 720;

// What the main window uses from its surroundings; tests replace these.
struct MainAppOptions {
  std::filesystem::path base_dir;          // BASE_DIR; empty: the executable's directory
  std::filesystem::path executable;        // for isolated tools; empty: the running executable
  std::vector<ToolEntry> registry;         // empty: ToolRegistry
  std::function<std::unique_ptr<tk::MessageBox>(tk::Widget root)> message_box;  // default: Tk's
  std::function<void(const std::string& url)> open_url;                         // default: browser
};

class MainApp {
 public:
  // Creates and shows the main window (its own Tk application) and builds its content.
  explicit MainApp(MainAppOptions options = {});
  ~MainApp();
  MainApp(const MainApp&) = delete;
  MainApp& operator=(const MainApp&) = delete;

  // Runs the event loop until the main window is closed.
  void run();

  tk::Interp& interp() { return *interp_; }
  tk::MessageBox& message_box() { return *boxes_; }
  const std::vector<std::unique_ptr<ToolCard>>& cards() const { return cards_; }
  ToolModules& tool_modules() { return *_tool_modules; }

  void _rebuild();
  void _build();
  void _build_header();
  void _switch_theme(const std::string& key);
  void _build_body();
  void _build_footer();
  void _launch_tool(const ToolEntry& tool);
  void _launch_isolated(const ToolEntry& tool, const std::filesystem::path& file_path);

 private:
  MainAppOptions options_;
  std::unique_ptr<tk::Interp> interp_;

 public:
  tk::Widget root;

 private:
  std::unique_ptr<tk::MessageBox> boxes_;
  std::unique_ptr<ToolModules> _tool_modules;
  std::vector<tk::Widget> built_;  // top-level pieces placed by _build
  std::vector<std::unique_ptr<ToolCard>> cards_;
};

}  // namespace hub
