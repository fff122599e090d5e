// main() of every GUI test program: one private Xvfb for the program's run.
#include <cstdio>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "gui_test_support.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
  // The server is declared first and so destroyed last: DISPLAY gets its old value back before
  // Xvfb is stopped.
  std::unique_ptr<gui_test::XvfbServer> server;
  std::unique_ptr<gui_test::ScopedDisplay> display;
  if (!listing) {
    try {
      server = std::make_unique<gui_test::XvfbServer>();
    } catch (const std::exception& e) {
      // Without a server no test could open a window, so the program reports the reason and fails
      // before running any.
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    display = std::make_unique<gui_test::ScopedDisplay>(server->display());
  }
  return RUN_ALL_TESTS();
}
