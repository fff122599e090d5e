// Interpreters without Tk's script library, and building windows without input contexts.
#include <gtest/gtest.h>

#include "gui_test_support.hpp"
#include "tk/gui_queue.hpp"
#include "tk/interp.hpp"
#include "tk/widget.hpp"

TEST(Interp, WithoutTheScriptLibraryFramesLabelsAndWindowManagerStillWork) {
  tk::InterpOptions options;
  options.tk_script_library = false;
  tk::Interp bare(options);
  // Neither the script library's procedures nor its themes nor its named fonts.
  EXPECT_EQ(bare.call({"info", "commands", "::tk::ButtonInvoke"}), "");
  EXPECT_EQ(bare.call({"namespace", "exists", "::ttk::theme::clam"}), "0");
  EXPECT_EQ(bare.call({"font", "names"}), "");

  tk::Widget root = bare.root();
  root.overrideredirect(true);
  root.geometry("200x100+10+20");
  tk::Widget frame = root.child("frame", {{"-bg", "#2B5CE6"}, {"-padx", 2}});
  frame.pack({{"-fill", "both"}, {"-expand", true}});
  tk::Widget label = frame.child("label", {{"-text", "正在初始化..."}, {"-font", "{微软雅黑} 10"}});
  label.pack();
  bare.update();
  EXPECT_EQ(root.winfo("ismapped"), "1");
  EXPECT_EQ(label.winfo("ismapped"), "1");
  EXPECT_EQ(label.widget_class(), "Label");
  EXPECT_EQ(label.cget("-text"), "正在初始化...");
  EXPECT_EQ(root.geometry(), "200x100+10+20");
}

TEST(Interp, BuildingWithoutInputContextsShowsTheWindowsAndRestoresInputMethods) {
  tk::Interp interp;
  tk::Widget root = interp.root();
  root.geometry("300x200");
  tk::Widget shown = root.child("label", {{"-text", "〇"}});
  shown.pack();
  bool entered = false;
  shown.bind("<Enter>", [&] { entered = true; });
  interp.update();
  const std::string in_use = interp.call({"tk", "useinputmethods"});

  std::vector<tk::Widget> labels;
  interp.build_without_input_contexts([&] {
    EXPECT_EQ(interp.call({"tk", "useinputmethods"}), "0");
    for (const char* text : {"一", "二", "三"}) {
      labels.push_back(root.child("label", {{"-text", text}}));
      labels.back().pack();
    }
    interp.call({"event", "generate", shown.path(), "<Enter>", "-when", "tail"});
  });
  // The pointer's events wait for the event loop.
  EXPECT_FALSE(entered);
  interp.update();
  EXPECT_TRUE(entered);
  // Laid out and mapped before it returns, with no further event processing.
  for (const tk::Widget& label : labels) {
    EXPECT_EQ(label.winfo("ismapped"), "1") << label.path();
    EXPECT_GT(label.winfo_int("height"), 1) << label.path();
  }
  EXPECT_EQ(interp.call({"tk", "useinputmethods"}), in_use);

  // A failing build leaves the setting as it was, too.
  EXPECT_THROW(interp.build_without_input_contexts([] { throw tk::Error("build failed"); }), tk::Error);
  EXPECT_EQ(interp.call({"tk", "useinputmethods"}), in_use);
}

TEST(Interp, StepsPostedDuringABuildWaitForTheNextFullUpdate) {
  tk::GuiQueue queue;
  tk::Interp interp;
  interp.update();
  bool ran = false;
  ASSERT_TRUE(queue.post([&] { ran = true; }));
  interp.build_without_input_contexts([&] { interp.root().child("frame").pack(); });
  EXPECT_FALSE(ran);  // only window events and redrawing ran
  EXPECT_TRUE(gui_test::wait_until([&] {
    interp.update();
    return ran;
  }));
}
