// The kit's core under load: building a page of 1,000 components with classes and click
// handlers and producing its first frame; and the memory that an idle component costs.
// The peer of the frame writer is Boost.JSON's own serializer over the same records.
#include <benchmark/benchmark.h>

#include <boost/asio/post.hpp>
#include <boost/json.hpp>

#include <malloc.h>

#include <algorithm>

#include "domira/domira.hpp"

namespace {

using namespace domira;

class CountingSocket : public Socket {
 public:
  std::size_t bytes = 0;
  boost::asio::awaitable<void> send_text(std::string text) override {
    bytes += text.size();
    co_return;
  }
};

constexpr int kComponents = 1000;

std::shared_ptr<WebPage> build_page(int components, bool with_handlers) {
  auto page = make<WebPage>();
  auto list = make<Div>(*page, *page);
  list->add_css_classes("list");
  for (int i = 0; i < components; ++i) {
    auto item = make<Div>(*page, *list);
    if (with_handlers) {
      item->add_css_classes("item", i % 2 ? "odd" : "even");
      item->evt_mouse_click().set_handler([item = item.get()] { item->toggle_css_class("selected"); });
    }
  }
  return page;
}

void forget(const std::shared_ptr<WebPage>& page) {
  page->delete_();
  auto& tables = dispatcher();
  tables.to_dispatch.erase(page.get());
  tables.page_to_socket.erase(page.get());
  tables.event_listeners.erase(page.get());
}

// Build, dispatch and react: the frame is written and handed to the socket on the loop.
void BM_FirstFrame1000(benchmark::State& state) {
  std::size_t frame_bytes = 0;
  for (auto _ : state) {
    auto socket = std::make_shared<CountingSocket>();
    std::shared_ptr<WebPage> page;
    boost::asio::post(loop(), [&] {
      page = build_page(kComponents, true);
      dispatcher().page_to_socket[page.get()] = socket;
      page->react();
    });
    loop().restart();
    loop().run();
    frame_bytes = socket->bytes;
    state.PauseTiming();
    forget(page);
    state.ResumeTiming();
  }
  state.counters["frame_bytes"] = static_cast<double>(frame_bytes);
}
// The machine is shared: the fastest of several repetitions shows the cost of the work.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

BENCHMARK(BM_FirstFrame1000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);

// Building alone: components, classes, handlers and their queued commands, no frame.
void BM_Build1000(benchmark::State& state) {
  for (auto _ : state) {
    auto page = build_page(kComponents, true);
    state.PauseTiming();
    forget(page);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Build1000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);

// The same page's commands as Boost.JSON values, serialized by Boost.JSON.
void BM_Peer_BoostJsonSerialize1000(benchmark::State& state) {
  auto page = build_page(kComponents, true);
  boost::json::array records;
  for (const Command& command : dispatcher().to_dispatch[page.get()].commands()) records.push_back(command.to_json());
  for (auto _ : state) {
    std::string text = boost::json::serialize(records);
    benchmark::DoNotOptimize(text.data());
  }
  forget(page);
}
BENCHMARK(BM_Peer_BoostJsonSerialize1000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);

// Only the writing of the frame text, for the comparison with the peer above.
void BM_FrameText1000(benchmark::State& state) {
  auto page = build_page(kComponents, true);
  const auto& queue = dispatcher().to_dispatch[page.get()];
  for (auto _ : state) {
    std::string text;
    queue.append_frame_text(text);
    benchmark::DoNotOptimize(text.data());
  }
  forget(page);
}
BENCHMARK(BM_FrameText1000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);

// Heap bytes held per idle component (no handlers, queue sent): registry entry, the page's
// id set, the parent's child list and the object itself.
void BM_MemoryPerIdleComponent(benchmark::State& state) {
  constexpr int count = 10000;
  double per_component = 0;
  for (auto _ : state) {
    auto page = make<WebPage>();
    auto list = make<Div>(*page, *page);
    dispatcher().to_dispatch[page.get()].clear();
    malloc_trim(0);
    const auto before = mallinfo2().uordblks;
    for (int i = 0; i < count; ++i) make<Div>(*page, *list);
    auto& queue = dispatcher().to_dispatch[page.get()];
    queue.clear();
    const auto after = mallinfo2().uordblks;
    per_component = static_cast<double>(after - before) / count;
    forget(page);
  }
  state.counters["bytes_per_component"] = per_component;
}
BENCHMARK(BM_MemoryPerIdleComponent)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
