#include "hub/main_app.hpp"

#include <system_error>

#include "hub/constants.hpp"
#include "hub/placement.hpp"
#include "hub/themes.hpp"
#include "platform/browser.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "platform/process.hpp"
#include "vorandel_settings.hpp"

namespace hub {

MainApp::MainApp(MainAppOptions options) : options_(std::move(options)) {
  if (options_.base_dir.empty()) options_.base_dir = platform::current_executable().parent_path();
  if (options_.registry.empty()) options_.registry = ToolRegistry;
  if (!options_.open_url) options_.open_url = [](const std::string& url) { platform::open_url(url); };

  interp_ = std::make_unique<tk::Interp>();
  root = interp_->root();
  // Tk's own dialogs (the message boxes on X11) label their buttons in Simplified Chinese, like
  // every text they show: "确定" / "取消" for yes / no, "确定" for OK.
  interp_->call({"package", "require", "msgcat"});
  interp_->call({"::msgcat::mclocale", "zh_cn"});
  boxes_ = options_.message_box ? options_.message_box(root) : std::make_unique<tk::TkMessageBox>(root);
  _tool_modules = std::make_unique<ToolModules>(*interp_, options_.base_dir);

  root.title(APP_TITLE + "  " + APP_VERSION_DISPLAY);
  root.configure({{"-bg", C.at("bg")}});
  root.minsize(MAIN_MIN_WIDTH, MAIN_MIN_HEIGHT);
  root.geometry(
      place_window(root, {MAIN_WIDTH, MAIN_HEIGHT}, {MAIN_MIN_WIDTH, MAIN_MIN_HEIGHT}, true).geometry());
  interp_->build_without_input_contexts([this] { _build(); });
  // Theme switches rebuild every widget: keep their fonts and every palette's colours loaded
  // in between.
  for (const std::string& f :
       {font(EMOJI_FONT, 28), font(EMOJI_FONT, 26), font(UI_FONT, 18, "bold"), font(UI_FONT, 13, "bold"),
        font(UI_FONT, 12, "bold"), font(UI_FONT, 10, "bold"), font(UI_FONT, 10), font(UI_FONT, 9),
        font(UI_FONT, 9, "underline"), font(UI_FONT, 8, "bold"), font(UI_FONT, 8, "normal"),
        font(UI_FONT, 8)})
    interp_->keep_font(f);
  for (const auto& [key, palette] : THEMES)
    for (const auto& [name, value] : palette)
      if (name.front() != '_') interp_->keep_color(value);
  for (const ToolEntry& tool : options_.registry) interp_->keep_color(tool.color);
  interp_->keep_color("white");
  // And the colours that labels and buttons take by default.
  for (const char* cls : {"label", "button"}) {
    tk::Widget sample = root.child(cls);
    for (const char* option : {"-background", "-foreground", "-activebackground", "-activeforeground",
                               "-disabledforeground", "-highlightbackground", "-highlightcolor"})
      interp_->keep_color(sample.cget(option));
    sample.destroy();
  }
}

// After this body the members go in reverse order of declaration, so interp_ outlives the message
// boxes, the tool modules and root. Keep that order in the header when adding members that use the
// interpreter.
MainApp::~MainApp() {
  // Widgets go before the cards whose closures they call.
  root.destroy();
  cards_.clear();
}

void MainApp::run() {
  // The condition looks at the window itself, so the loop ends however the window came to be
  // closed.
  interp_->run_until([this] { return !interp_->has_main_window(); });
}

// Destroying a top-level piece takes all its descendants with it in Tk, so built_ need not list
// inner widgets. The cards are released only after their widgets are gone. The root window
// survives, which is why its background is set again here.
void MainApp::_rebuild() {
  for (const tk::Widget& w : built_) w.destroy();
  built_.clear();
  cards_.clear();
  root.configure({{"-bg", C.at("bg")}});
  _build();
}

void MainApp::_build() {
  _build_header();
  _build_body();
  _build_footer();
}

// The theme has to be set first because the rebuild reads its colours from C. The key belongs to
// the command of a theme button that the rebuild destroys, so it must not be used after that
// point.
void MainApp::_switch_theme(const std::string& key) {
  set_theme(key);
  interp_->build_without_input_contexts([this] { _rebuild(); });
}

void MainApp::_build_header() {
  const std::string& panel = C.at("panel");
  tk::Widget header = root.child("frame", {{"-bg", panel}});
  header.pack({{"-fill", "x"}});
  // Every direct child of root has to be recorded like this; one left out would stay in the window
  // after a theme switch, next to its replacement.
  built_.push_back(header);

  tk::Widget left = header.child("frame", {{"-bg", panel}});
  left.pack({{"-side", "left"}, {"-padx", 24}, {"-pady", 12}, {"-fill", "y"}});
  left.child("label", {{"-text", "🏗"}, {"-font", font(EMOJI_FONT, 28)}, {"-fg", C.at("accent")},
                       {"-bg", panel}})
      .pack({{"-side", "left"}, {"-padx", "0 10"}, {"-anchor", "center"}});
  tk::Widget titles = left.child("frame", {{"-bg", panel}});
  titles.pack({{"-side", "left"}, {"-anchor", "center"}});
  titles.child("label", {{"-text", APP_TITLE}, {"-font", font(UI_FONT, 18, "bold")},
                         {"-fg", C.at("text_bright")}, {"-bg", panel}})
      .pack({{"-anchor", "w"}});
  titles.child("label", {{"-text", "专业投标全流程辅助工具集"}, {"-font", font(UI_FONT, 9)},
                         {"-fg", C.at("text_dim")}, {"-bg", panel}})
      .pack({{"-anchor", "w"}, {"-pady", "4 0"}});

  tk::Widget right = header.child("frame", {{"-bg", panel}});
  right.pack({{"-side", "right"}, {"-padx", 24}, {"-fill", "y"}, {"-pady", 12}});
  tk::Widget themes = right.child("frame", {{"-bg", panel}});
  themes.pack({{"-anchor", "e"}, {"-pady", "0 6"}});
  // THEME_ORDER fixes the order of the buttons. Each of its keys must exist in THEMES, as at()
  // throws for an unknown one.
  for (const std::string& key : THEME_ORDER) {
    const Palette& theme = THEMES.at(key);
    bool active = key == current_theme_key;
    themes
        .child("button",
               {{"-text", theme.at("_icon") + " " + theme.at("_name")},
                {"-font", font(UI_FONT, 8, active ? "bold" : "normal")},
                {"-bg", C.at(active ? "accent" : "btn_bg")},
                {"-fg", C.at(active ? "text_bright" : "text_dim")},
                {"-relief", "flat"}, {"-cursor", "hand2"}, {"-padx", 8}, {"-pady", 3},
                {"-activebackground", C.at("accent_dim")},
                {"-activeforeground", C.at("text_bright")},
                // The focus ring: the header's colour until the button has the focus, then accent.
                {"-highlightbackground", panel},
                {"-highlightcolor", C.at("accent")},
                {"-command", [this, key] { _switch_theme(key); }}})
        .pack({{"-side", "left"}, {"-padx", 2}});
  }
  tk::Widget version = right.child("frame", {{"-bg", panel}});
  version.pack({{"-anchor", "e"}, {"-pady", "0 4"}});
  version.child("label", {{"-text", "当前版本："}, {"-font", font(UI_FONT, 9)},
                          {"-fg", C.at("text_dim")}, {"-bg", panel}})
      .pack({{"-side", "left"}});
  version.child("label", {{"-text", APP_VERSION_DISPLAY}, {"-font", font(UI_FONT, 10, "bold")},
                          {"-fg", C.at("accent")}, {"-bg", panel}})
      .pack({{"-side", "left"}, {"-padx", "4 0"}});

  tk::Widget line = root.child("frame", {{"-bg", C.at("accent")}, {"-height", 2}});
  line.pack({{"-fill", "x"}});
  built_.push_back(line);
}

void MainApp::_build_body() {
  const std::string& bg = C.at("bg");
  tk::Widget heading = root.child("frame", {{"-bg", bg}});
  heading.pack({{"-fill", "x"}, {"-padx", 30}, {"-pady", "22 6"}});
  built_.push_back(heading);
  heading.child("label", {{"-text", "功能模块"}, {"-font", font(UI_FONT, 12, "bold")},
                          {"-fg", C.at("text_bright")}, {"-bg", bg}})
      .pack({{"-side", "left"}});
  heading.child("label", {{"-text", "— 点击卡片中的\"启动工具\"按钮，在独立窗口中打开对应功能"},
                          {"-font", font(UI_FONT, 9)}, {"-fg", C.at("text_dim")}, {"-bg", bg}})
      .pack({{"-side", "left"}, {"-padx", 8}});

  tk::Widget grid = root.child("frame", {{"-bg", bg}});
  grid.pack({{"-fill", "both"}, {"-expand", true}, {"-padx", 24}, {"-pady", "0 10"}});
  built_.push_back(grid);
  tk::Widget rows[2] = {grid.child("frame", {{"-bg", bg}}), grid.child("frame", {{"-bg", bg}})};
  rows[0].pack({{"-fill", "x"}, {"-pady", "0 12"}});
  rows[1].pack({{"-fill", "x"}});
  // The cards of a row share its width equally whatever their content asks for: one grid
  // column per card, all of one uniform group; each card fills its cell.
  for (size_t i = 0; i < options_.registry.size(); ++i) {
    // The first three tools fill the upper row and all others the lower one: index 4 lands in
    // column 1 of the lower row. A longer registry adds columns there, not a third row.
    const tk::Widget& row = rows[i < 3 ? 0 : 1];
    const size_t column = i < 3 ? i : i - 3;
    auto card = std::make_unique<ToolCard>(row, options_.registry[i],
                                           [this](const ToolEntry& t) { _launch_tool(t); });
    interp_->call({"grid", card->path(), "-row", 0, "-column", column, "-sticky", "nsew", "-padx", 8,
                   "-pady", 4});
    // The uniform group holds within one row frame, so widths are equal inside a row but not
    // across rows: with five tools the upper cards take a third each and the lower ones half.
    interp_->call({"grid", "columnconfigure", row.path(), column, "-weight", 1, "-uniform", "card"});
    // Cards are held by pointer, so each keeps its address when the vector grows.
    cards_.push_back(std::move(card));
  }
  // The weight lets the single grid row take up any extra height of its frame, and the cards
  // stretch with it.
  for (const tk::Widget& row : rows) interp_->call({"grid", "rowconfigure", row.path(), 0, "-weight", 1});
}

void MainApp::_build_footer() {
  const std::string& panel = C.at("panel");
  const std::string small = font(UI_FONT, 9);
  tk::Widget line = root.child("frame", {{"-bg", C.at("separator")}, {"-height", 1}});
  line.pack({{"-fill", "x"}});
  built_.push_back(line);
  tk::Widget footer = root.child("frame", {{"-bg", panel}});
  footer.pack({{"-fill", "x"}, {"-side", "bottom"}});
  built_.push_back(footer);
  tk::Widget inner = footer.child("frame", {{"-bg", panel}});
  inner.pack({{"-fill", "both"}, {"-expand", true}, {"-padx", 24}, {"-pady", 10}});
  inner
      .child("label", {{"-text", std::string(settings::FOOTER_NOTICE) + "  " + APP_TITLE + "  " +
                                     APP_VERSION_DISPLAY + "   |   专业投标辅助软件"},
                       {"-font", small}, {"-fg", C.at("text_dim")}, {"-bg", panel}})
      .pack({{"-side", "left"}, {"-anchor", "center"}});
  tk::Widget contact = inner.child("frame", {{"-bg", panel}});
  contact.pack({{"-side", "right"}, {"-anchor", "center"}});
  tk::Widget link = contact.child(
      "label", {{"-text", "🌐  " + WEBSITE}, {"-font", font(UI_FONT, 9, "underline")},
                {"-fg", C.at("accent")}, {"-bg", panel}, {"-cursor", "hand2"}});
  link.pack({{"-side", "right"}, {"-padx", "12 0"}});
  // Goes through the option instead of the browser call, so a replacement given to the constructor
  // receives the address.
  link.bind("<Button-1>", [this] { options_.open_url(WEBSITE); });
  // The widget handle is captured by value because the local variable is gone when the pointer
  // enters. The colour is looked up at that moment, and a Tk error is dropped, as the change is
  // only cosmetic.
  link.bind("<Enter>", [link] {
    try {
      link.configure({{"-fg", C.at("text_bright")}});
    } catch (const tk::Error&) {
    }
  });
  link.bind("<Leave>", [link] {
    try {
      link.configure({{"-fg", C.at("accent")}});
    } catch (const tk::Error&) {
    }
  });
  // With "-side right" the piece packed first stands furthest right, so the texts are listed
  // backwards. After the link at the right edge come its caption, the separator, the contact text
  // and the contact caption, which read in the opposite order on screen.
  for (const std::string& text : {std::string("官方网站："), std::string("  |  "),
                                  std::string(settings::CONTACT_TEXT), std::string("联系方式：")})
    contact.child("label", {{"-text", text}, {"-font", small}, {"-fg", C.at("text_dim")}, {"-bg", panel}})
        .pack({{"-side", "right"}});
}

// Checks go from cheap to costly and each failure ends in one message box: no file name means the
// tool is still to come, then the file must exist, and only then is something started.
void MainApp::_launch_tool(const ToolEntry& tool) {
  const std::string& file = tool.file;
  if (file.empty()) {
    boxes_->info("提示", tool.name + " 即将推出，敬请期待！");
    return;
  }
  std::filesystem::path path = options_.base_dir / platform::utf8_path(file);
  std::error_code ec;
  // With an error code exists() does not throw; a path that cannot be examined is reported as not
  // found.
  if (!std::filesystem::exists(path, ec)) {
    boxes_->error("找不到文件", "工具脚本不存在：\n" + platform::path_utf8(path));
    return;
  }
  // Tested after the existence check, so a missing file is reported in this window and not left to
  // the child process.
  if (tool.isolated) {
    _launch_isolated(tool, path);
    return;
  }
  try {
    // The module supplies the name of a class command; calling its "new" with the root path
    // returns the name of the tool object, which is then told to take the focus. A failure in any
    // of the three steps reaches the same message.
    std::string app_class = _tool_modules->_get_tool_app(file);
    std::string app = interp_->call({app_class, "new", root.path()});
    interp_->call({app, "focus_force"});
  } catch (const std::exception& e) {
    boxes_->error("启动失败", "无法启动工具：" + tool.name + "\n\n错误：" + e.what());
  }
}

void MainApp::_launch_isolated(const ToolEntry& tool, const std::filesystem::path& /*file_path*/) {
  // The child is this same executable; it finds the program in its own directory.
  std::filesystem::path exe =
      options_.executable.empty() ? platform::current_executable() : options_.executable;
  try {
    // Passes the bare file name, not the checked path. The three elements match what
    // isolated_run_file expects: program, flag, file. The box below covers a failed start, not
    // what the tool does later.
    platform::spawn_detached({platform::path_utf8(exe), "--run-isolated", tool.file});
  } catch (const std::exception& e) {
    boxes_->error("启动失败", "无法启动工具：" + tool.name + "\n\n错误：" + e.what());
  }
}

}  // namespace hub
