// Text crossing into Tcl and back, and the interpreter's start-up edge cases.
#include <gtest/gtest.h>
// After gtest: Xlib defines None.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fontconfig/fontconfig.h>
#include <tk.h>

#include "gui_test_support.hpp"
#include "tk/fonts.hpp"
#include "tk/interp.hpp"
#include "tk/widget.hpp"

using namespace std::string_literals;

TEST(Text, RoundTripsThroughWidgetsAndVariablesUnchanged) {
  tk::Interp interp;
  tk::Widget label = interp.root().child("label");
  // The s suffix keeps the NUL inside "a\0b"; as a plain literal the string would end after the
  // first letter. Other rows cover a variation selector, characters outside the BMP, an unbalanced
  // brace and the % sequences used in bindings.
  const std::string cases[] = {
      "",
      "plain ascii",
      "专业投标全流程辅助工具集",
      "🏗",
      "☀️ 浅色模式",
      "🔧  正在开发中，敬请期待",
      "a\0b"s,
      "[exit 3] $env(HOME) {",
      "%W %x \\ \" }",
  };
  for (const std::string& text : cases) {
    label.configure({{"-text", text}});
    EXPECT_EQ(label.cget("-text"), text);
    interp.set_var("v", text);
    EXPECT_EQ(interp.get_var("v"), text);
    // Sends the text through one of Tcl's character operations, not just through storage; the
    // range from 0 to end must equal the whole.
    EXPECT_EQ(interp.call({"string", "range", text, 0, "end"}), text);
  }
  // Outside the BMP Tcl holds a surrogate pair; case mapping must not break it.
  EXPECT_EQ(interp.call({"string", "length", "🏗"}), "2");
  EXPECT_EQ(interp.call({"string", "toupper", "a🌙b"}), "A🌙B");
}

TEST(Text, HostileWordsStayLiteralInCommands) {
  tk::Interp interp;
  interp.set_var("marker", "untouched");
  // Each argument arrives as one finished word, so nothing is substituted. The lone brace forces
  // the list to be quoted, and lindex then proves that it can be taken apart again.
  std::string result = interp.call({"list", "[set marker changed]", "$marker", "{"});
  EXPECT_EQ(interp.get_var("marker"), "untouched");
  EXPECT_EQ(interp.call({"lindex", result, 0}), "[set marker changed]");
  EXPECT_THROW(interp.call({"no-such-command"}), tk::Error);
}

TEST(Interp, WithoutDisplayFailsWithAClearError) {
  // An empty DISPLAY makes Tk fail to open one. The guard puts the old value back when the test
  // ends, so other tests still reach the server.
  gui_test::ScopedDisplay none("");
  try {
    tk::Interp interp;
    FAIL() << "Tk started without a display";
  } catch (const tk::Error& e) {
    EXPECT_NE(std::string(e.what()).find("display"), std::string::npos) << e.what();
  }
  // DISPLAY is still empty here, which shows that an interpreter without Tk does not need it.
  tk::Interp tcl_only({.with_tk = false});
  EXPECT_EQ(tcl_only.call({"expr", "6*7"}), "42");
}

TEST(Fonts, WindowsFamiliesMapToInstalledFonts) {
  ASSERT_TRUE(tk::load_font_aliases(TK_FONT_ALIASES));
  // A missing file is reported by the return value, not by an exception.
  EXPECT_FALSE(tk::load_font_aliases("/nonexistent/fonts.conf"));
  tk::Interp interp;
  struct Case {
    const char* asked;
    const char* family;
  } cases[] = {
      {"微软雅黑", "WenQuanYi Micro Hei"},
      {"Microsoft YaHei", "WenQuanYi Micro Hei"},
      {"Segoe UI Emoji", "Noto Color Emoji"},
      {"Consolas", "DejaVu Sans Mono"},
  };
  // The braces keep a family with spaces as one element of the font description, as in "{Segoe UI
  // Emoji} 10". The family reported is the one really chosen, not the one asked for.
  for (const Case& c : cases)
    EXPECT_EQ(interp.call({"font", "actual", tk::Arg(std::string("{") + c.asked + "} 10"), "-family"}),
              c.family)
        << c.asked;
}

TEST(Fonts, WithoutWenQuanYiChineseFallsBackToNotoSansCjkSc) {
  // This process's font configuration becomes the system's with WenQuanYi left out, plus ours.
  const char* without_wqy =
      "<?xml version=\"1.0\"?>\n<fontconfig>\n"
      "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
      "  <selectfont><rejectfont><pattern><patelt name=\"family\">"
      "<string>WenQuanYi Micro Hei</string></patelt></pattern></rejectfont></selectfont>\n"
      "</fontconfig>\n";
  FcConfig* config = FcConfigCreate();
  ASSERT_TRUE(FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(without_wqy), FcTrue));
  // Scans for fonts with the reject rule already parsed, so WenQuanYi is left out of the set.
  ASSERT_TRUE(FcConfigBuildFonts(config));
  ASSERT_TRUE(FcConfigSetCurrent(config));
  FcConfigDestroy(config);  // the current configuration holds its own reference
  // Comes after the switch, so the aliases are added to the new current configuration.
  ASSERT_TRUE(tk::load_font_aliases(TK_FONT_ALIASES));
  tk::Interp interp;
  EXPECT_EQ(interp.call({"font", "actual", "{微软雅黑} 10", "-family"}), "Noto Sans CJK SC");
}

namespace {

// Xft's glyph memory setting as the display of a new interpreter reports it.
std::string xft_glyph_memory() {
  tk::Interp interp;
  const char* value = XGetDefault(Tk_Display(Tk_MainWindow(interp.raw())), "Xft", "maxglyphmemory");
  // The text belongs to Xlib, so it is copied into the result before the interpreter and its
  // display go away. An unset resource gives an empty string.
  return value ? value : "";
}

}  // namespace

TEST(Fonts, XftMayKeepTheGlyphImagesOfColourEmoji) {
  // Holds while the server has no user setting; the property written in the next test stays on the
  // server, which runs with -noreset.
  EXPECT_EQ(xft_glyph_memory(), std::to_string(tk::GLYPH_MEMORY));
}

TEST(Fonts, TheUsersOwnGlyphMemorySettingIsKept) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const char resources[] = "Xft.maxglyphmemory:\t1234567\n";
  // A property is counted in bytes, so the terminating NUL is left off. It must be in place before
  // the next interpreter connects, since that is where the setting is read.
  XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(resources),
                  sizeof resources - 1);
  XCloseDisplay(display);  // flushes the change
  EXPECT_EQ(xft_glyph_memory(), "1234567");
}
