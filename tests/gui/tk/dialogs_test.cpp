// The real message boxes (one test: Tk's own dialog is Tk-internal) and the test double.
#include <gtest/gtest.h>

#include "gui_test_support.hpp"
#include "tk/message_box.hpp"

TEST(TkMessageBox, ShowsTitleAndTextOverItsParentAndReturnsTheAnswer) {
  tk::Interp interp;
  tk::Widget parent = tk::Widget::create(interp.root(), "toplevel");
  tk::TkMessageBox boxes(parent);
  std::string title, text;
  int answered = 0;
  // Tk's dialog runs a nested loop; answer it from a timer once it is up.
  std::function<void()> press = [&] {
    tk::Widget box(interp, parent.path() + ".__tk__messagebox");
    if (!box.exists()) {
      interp.after(20, press);
      return;
    }
    title = box.title();
    text = tk::Widget(interp, box.path() + ".msg").cget("-text");
    tk::Widget(interp, box.path() + (answered == 0 ? ".yes" : ".ok")).call("invoke");
    ++answered;
  };
  interp.after(20, press);
  EXPECT_TRUE(boxes.ask_yes_no("发现新版本", "是否立即更新？\n[exit 3]"));
  EXPECT_EQ(title, "发现新版本");
  EXPECT_EQ(text, "是否立即更新？\n[exit 3]");
  interp.after(20, press);
  boxes.error("启动失败", "无法启动工具：🔍");
  EXPECT_EQ(title, "启动失败");
  EXPECT_EQ(text, "无法启动工具：🔍");
}
