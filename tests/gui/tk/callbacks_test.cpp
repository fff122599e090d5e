// C++ closures behind commands, bindings, timers and window-manager protocols.
#include <gtest/gtest.h>

#include "gui_test_support.hpp"
#include "tk/interp.hpp"
#include "tk/text_var.hpp"
#include "tk/widget.hpp"

namespace {

// Counts the Tcl commands that stand for C++ closures. Tests compare it with an earlier count to
// see whether closures are released.
int closure_commands(tk::Interp& interp) {
  return std::stoi(interp.call({"llength", interp.call({"info", "commands", "::_cxx_cb*"})}));
}

}  // namespace

TEST(Callbacks, CommandsRunAndDieWithTheirWidget) {
  tk::Interp interp;
  // Taken before any widget exists, so closures the interpreter may hold itself do not matter.
  int base = closure_commands(interp);
  int pressed = 0;
  tk::Widget frame = interp.root().child("frame");
  tk::Widget button = frame.child("button", {{"-text", "go"}, {"-command", [&] { ++pressed; }}});
  button.bind("<Enter>", [&] { pressed += 10; });
  frame.pack();
  button.pack();
  // invoke runs the closure before it returns. Two presses give 2, and the pointer event then adds
  // 10 to make 12.
  button.call("invoke");
  button.call("invoke");
  EXPECT_EQ(pressed, 2);
  gui_test::generate(button, "<Enter>");
  EXPECT_EQ(pressed, 12);
  // One command for -command and one for the binding.
  EXPECT_EQ(closure_commands(interp), base + 2);
  frame.destroy();  // the parent: children go too, and with them their closures
  EXPECT_FALSE(button.exists());
  EXPECT_EQ(closure_commands(interp), base);
  button.destroy();  // already gone: ignored
}

TEST(Callbacks, ClosureMayDestroyItsOwnWidget) {
  tk::Interp interp;
  std::string seen;
  // Declared before it is created so that the closure can capture it by reference; it is assigned
  // by the time the closure runs.
  tk::Widget button;
  std::string long_text(1000, 'x');  // captured state that would be freed with the closure
  // long_text is captured by copy and so lives inside the closure. Destroying the button removes
  // its command, so the closure has to be kept alive until it returns, or the next line would read
  // freed memory.
  button = interp.root().child("button", {{"-command", [&, long_text] {
                                             button.destroy();
                                             seen = long_text;  // still alive after destroy
                                           }}});
  button.call("invoke");
  EXPECT_EQ(seen, long_text);
  EXPECT_FALSE(button.exists());
}

TEST(Callbacks, FailingClosureReportsABackgroundErrorAndLoopGoesOn) {
  tk::Interp interp;
  std::vector<std::string> errors;
  // Collects errors that have no caller to return to, such as those thrown from timers.
  interp.set_background_error_handler([&](const std::string& m) { errors.push_back(m); });
  interp.after(0, [] { throw std::runtime_error("boom"); });
  bool later = false;
  interp.after(5, [&] { later = true; });
  // Waits for the second timer, not for the error: it can fire only if the loop survived the first
  // one.
  ASSERT_TRUE(gui_test::wait_until([&] { return later; }));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "boom");
  // A failing command closure becomes a Tcl error of its caller.
  tk::Widget b = interp.root().child("button", {{"-command", [] { throw std::runtime_error("bad press"); }}});
  // Here there is a caller, so the exception comes back through Tcl as tk::Error with its text
  // unchanged.
  try {
    b.call("invoke");
    // Reached only if nothing was thrown.
    FAIL();
  } catch (const tk::Error& e) {
    EXPECT_STREQ(e.what(), "bad press");
  }
}

TEST(Timers, FireInOrderAndCancelledOnesNever) {
  tk::Interp interp;
  std::vector<int> order;
  // The timers are created out of order. The two with delay 0 must fire in the order of creation,
  // and the one with 30 ms last.
  interp.after(30, [&] { order.push_back(3); });
  auto cancelled = interp.after(10, [&] { order.push_back(99); });
  interp.after(0, [&] { order.push_back(1); });
  interp.after(0, [&] { order.push_back(2); });
  interp.after_cancel(cancelled);
  interp.after_cancel(cancelled);  // twice: no-op
  ASSERT_TRUE(gui_test::wait_until([&] { return order.size() == 3; }));
  // Keeps the loop running a little longer, so that a stray cancelled timer would still add its
  // 99.
  gui_test::pump(std::chrono::milliseconds(50));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(interp.pending_timers(), 0u);
}

TEST(Timers, PendingOnesAreDroppedWithTheInterpreter) {
  bool fired = false;
  {
    tk::Interp interp;
    interp.after(10, [&] { fired = true; });
  }
  // A second interpreter keeps Tk in use on this thread, so pumping would run the first one's
  // timer if it had survived.
  tk::Interp other;
  gui_test::pump(std::chrono::milliseconds(60));
  EXPECT_FALSE(fired);
}

TEST(WindowManager, ProtocolTitleGeometryAndTextVariables) {
  tk::Interp interp;
  tk::Widget top = tk::Widget::create(interp.root(), "toplevel");
  bool asked_to_close = false;
  top.protocol("WM_DELETE_WINDOW", [&] { asked_to_close = true; });
  top.title("更新 ⬇");
  // In "+-51" the offset is still counted from the left edge, 51 pixels beyond it; "-51" would
  // count from the right edge. The form has to come back unchanged.
  top.geometry("300x200+-51+10");
  top.minsize(100, 50);
  top.resizable(false, false);
  top.transient(interp.root());
  EXPECT_EQ(top.title(), "更新 ⬇");
  EXPECT_EQ(top.wm("minsize"), "100 50");
  EXPECT_EQ(top.wm("resizable"), "0 0");
  // Asking for the protocol returns its script, and evaluating that does what a close request from
  // the window manager would do.
  interp.eval(top.wm("protocol", {"WM_DELETE_WINDOW"}));
  EXPECT_TRUE(asked_to_close);
  // Tk applies a requested geometry when idle, so that work must run before the value is read
  // back.
  top.update_idletasks();
  EXPECT_EQ(top.geometry(), "300x200+-51+10");

  // The label is tied to the variable by name, so set() changes its text without any configure
  // call.
  tk::TextVar status(interp, "正在下载...");
  tk::Widget label = top.child("label", {{"-textvariable", status.name()}});
  EXPECT_EQ(label.cget("-text"), "正在下载...");
  status.set("完成 ✅ 🎉");
  EXPECT_EQ(label.cget("-text"), "完成 ✅ 🎉");
  EXPECT_EQ(status.get(), "完成 ✅ 🎉");

  tk::Widget bar = top.child("ttk::progressbar",
                             {{"-mode", "determinate"}, {"-maximum", 100}, {"-value", 40}});
  EXPECT_EQ(bar.widget_class(), "TProgressbar");
  bar.configure({{"-value", 62.5}});
  // Compared as a number, because the text form of a fraction is up to Tcl.
  EXPECT_DOUBLE_EQ(std::stod(bar.cget("-value")), 62.5);
}

TEST(WindowManager, WaitWindowReturnsWhenTheWindowIsDestroyed) {
  tk::Interp interp;
  tk::Widget top = tk::Widget::create(interp.root(), "toplevel");
  top.grab_set_local();
  EXPECT_EQ(interp.call({"grab", "current"}), top.path());
  // Fires from the loop inside wait_window(); nothing else here would end the wait.
  interp.after(20, [&] { top.destroy(); });
  top.wait_window();
  EXPECT_FALSE(top.exists());
  top.wait_window();  // gone already: returns at once
}
