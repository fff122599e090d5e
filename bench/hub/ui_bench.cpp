// Main window build and theme switch, each until the window is fully laid out and drawn.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "hub/main_app.hpp"
#include "hub/themes.hpp"
#include "tk/message_box.hpp"

namespace {

// Replaces the message box with a recording one and URL opening with a no-op, so a run neither
// waits for an answer nor starts a browser.
hub::MainAppOptions quiet_options() {
  hub::MainAppOptions o;
  o.message_box = [](tk::Widget) { return std::make_unique<tk::RecordingMessageBox>(); };
  o.open_url = [](const std::string&) {};
  return o;
}

void BM_MainWindowBuild(benchmark::State& state) {
  for (auto _ : state) {
    hub::MainApp app(quiet_options());
    // Tk draws from idle callbacks, so without this call the timing would miss layout and
    // painting.
    app.interp().update();
    state.PauseTiming();
    app.root.destroy();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MainWindowBuild)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);

void BM_ThemeSwitch(benchmark::State& state) {
  hub::MainApp app(quiet_options());
  app.interp().update();
  size_t i = 0;
  for (auto _ : state) {
    // The increment comes first: with three themes the indices run 1, 2, 0, 1.
    app._switch_theme(hub::THEME_ORDER[++i % hub::THEME_ORDER.size()]);
    app.interp().update();
  }
  hub::set_theme("light");
}
BENCHMARK(BM_ThemeSwitch)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
