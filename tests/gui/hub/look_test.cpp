// What the main window looks like on screen: glyph colours read back from the display, and the
// button texts of the toolkit's own message boxes.
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "hub_fixture.hpp"
#include "tk/fonts.hpp"

// Last: Xlib's macros (None, Status, ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using hub_test::HubTest;
using hub_test::packed;

namespace {

using Rgb = std::array<double, 3>;

Rgb parse_colour(const std::string& hex) {
  return {static_cast<double>(std::stoi(hex.substr(1, 2), nullptr, 16)),
          static_cast<double>(std::stoi(hex.substr(3, 2), nullptr, 16)),
          static_cast<double>(std::stoi(hex.substr(5, 2), nullptr, 16))};
}

// Distance of `p` from the segment a-b in RGB space: text drawn in colour b on background a
// gives only blends of the two (anti-aliasing), so a pixel far from the segment is a colour
// of the glyph itself.
double off_blend(const Rgb& p, const Rgb& a, const Rgb& b) {
  Rgb ab{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, ap{p[0] - a[0], p[1] - a[1], p[2] - a[2]};
  double len2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
  double t = len2 > 0 ? (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  double d = 0;
  for (int i = 0; i < 3; ++i) d += std::pow(a[i] + t * ab[i] - p[i], 2);
  return std::sqrt(d);
}

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

// Pixels of the left `share` of `w` (where a button's icon sits), inside its focus ring and
// border, that are neither its background, its text colour nor a blend of the two.
int coloured_pixels(const tk::Widget& w, double share) {
  std::unique_ptr<Display, DisplayCloser> dpy(XOpenDisplay(nullptr));
  if (!dpy) return -1;
  Window id = std::stoul(w.winfo("id"), nullptr, 16);
  int width = static_cast<int>(w.winfo_int("width") * share), height = w.winfo_int("height");
  XImage* image = XGetImage(dpy.get(), id, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) return -1;
  const Rgb bg = parse_colour(w.cget("-bg")), fg = parse_colour(w.cget("-fg"));
  const int inset = std::stoi(w.cget("-highlightthickness")) + std::stoi(w.cget("-bd")) + 1;
  int count = 0;
  for (int y = inset; y < height - inset; ++y)
    for (int x = inset; x < width; ++x) {
      unsigned long px = XGetPixel(image, x, y);
      Rgb p{static_cast<double>((px >> 16) & 0xff), static_cast<double>((px >> 8) & 0xff),
            static_cast<double>(px & 0xff)};
      if (off_blend(p, bg, fg) > 80) ++count;
    }
  XDestroyImage(image);
  return count;
}

}  // namespace

// With the program's font aliases, each theme button's emoji is drawn in colour: ☀️ like 🌙
// and 🌿, also on the highlighted (current theme's) button.
TEST_F(HubTest, ThemeButtonIconsAreAllInColour) {
  ASSERT_TRUE(tk::load_font_aliases(TK_FONT_ALIASES));
  hub::MainApp& a = make_app();
  for (const std::string& key : {std::string("light"), std::string("dark")}) {
    SCOPED_TRACE(key);
    a._switch_theme(key);
    a.interp().update();
    auto buttons = packed(packed(a.root).at(0).children().at(1).children().at(0));
    ASSERT_EQ(buttons.size(), 3u);
    for (const auto& b : buttons) EXPECT_GT(coloured_pixels(b, 0.4), 15) << b.cget("-text");
  }
}

// On X11 the message boxes are Tk's own dialogs: their buttons read in Chinese, matching texts
// such as "点击确定关闭程序并自动更新" (yes = 确定, no = 取消, OK = 确定).
TEST_F(HubTest, MessageBoxButtonsAreInChinese) {
  hub::MainApp& a = make_app();
  tk::TkMessageBox boxes(a.root);
  struct Case {
    const char* name;
    std::function<void()> show;
    std::vector<std::string> buttons;
  };
  std::vector<std::string> seen;
  bool answer = true;
  const Case cases[] = {
      {"question", [&] { answer = boxes.ask_yes_no("更新完成", "点击确定关闭程序并自动更新。"); }, {"确定", "取消"}},
      {"information", [&] { boxes.info("提示", "即将推出"); }, {"确定"}},
      {"error", [&] { boxes.error("启动失败", "无法启动工具"); }, {"确定"}},
  };
  for (const auto& c : cases) {
    seen.clear();
    std::function<void()> read_and_close = [&] {
      for (const auto& top : a.root.children()) {
        if (top.path().find("__tk__messagebox") == std::string::npos) continue;
        tk::Widget last;
        for (const auto& w : gui_test::descendants(top))
          if (w.widget_class() == "Button" || w.widget_class() == "TButton") {
            seen.push_back(w.cget("-text"));
            last = w;
          }
        if (last.valid()) last.call("invoke");  // "取消" for the question, "确定" otherwise
        return;
      }
      a.interp().after(50, read_and_close);
    };
    a.interp().after(50, read_and_close);
    c.show();
    EXPECT_EQ(seen, c.buttons) << c.name;
  }
  EXPECT_FALSE(answer) << "取消 answers no";
}
