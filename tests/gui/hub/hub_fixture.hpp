// Shared set-up of the hub's GUI tests: a main window whose message boxes are recorded and
// whose website opener is observed, in the "light" theme.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui_test_support.hpp"
#include "hub/main_app.hpp"
#include "hub/themes.hpp"
#include "tk/message_box.hpp"

namespace hub_test {

namespace fs = std::filesystem;

// Owns a fresh directory and deletes it with all its contents at the end of its scope, so paths
// from write() are good only while the object lives.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "hub_test_XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer.
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path write(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned.
    std::ofstream(path / name, std::ios::binary) << text;
    return path / name;
  }
};

class HubTest : public ::testing::Test {
 protected:
  void SetUp() override { hub::set_theme("light"); }
  void TearDown() override {
    // Destroyed here because members die in reverse order: left to that, the window would outlast
    // `opened`, which its callback writes to.
    app.reset();
    hub::set_theme("light");
  }

  // Replaces any message_box or open_url the caller set; other options pass through.
  hub::MainApp& make_app(hub::MainAppOptions options = {}) {
    options.message_box = [this](tk::Widget) {
      auto boxes = std::make_unique<tk::RecordingMessageBox>();
      recorded = boxes.get();
      return boxes;
    };
    options.open_url = [this](const std::string& url) { opened.push_back(url); };
    app = std::make_unique<hub::MainApp>(std::move(options));
    // Handles pending Tk events, so tests see a laid-out window.
    app->interp().update();
    return *app;
  }

  std::unique_ptr<hub::MainApp> app;
  // Not owned: points to the box made last, null until the factory runs.
  tk::RecordingMessageBox* recorded = nullptr;
  std::vector<std::string> opened;
};

inline std::string bg(const tk::Widget& w) { return w.cget("-bg"); }

// The widgets that `manager` ("pack", "grid") places inside `w`, in its order.
inline std::vector<tk::Widget> managed(const tk::Widget& w, const char* manager) {
  std::vector<tk::Widget> out;
  // Splits at blanks: ".a .b" gives two widgets, an empty reply none.
  std::istringstream in(w.interp().call({manager, "slaves", w.path()}));
  for (std::string p; in >> p;) out.emplace_back(w.interp(), p);
  return out;
}
inline std::vector<tk::Widget> packed(const tk::Widget& w) { return managed(w, "pack"); }
// Tk lists grid slaves most recently managed first, unlike pack's packing order.
inline std::vector<tk::Widget> gridded(const tk::Widget& w) { return managed(w, "grid"); }

}  // namespace hub_test
