// Starts a program and measures, on the X server, the time from start until its first
// window of a given size is mapped (and optionally a second one), then ends it and reports
// its peak resident set size.
//
//   hub_bench_probe WxH [WxH2] -- program args...
// prints: first_ms=<n> first_cpu_ms=<n> second_ms=<n|-> maxrss_kb=<n>
// (first_cpu_ms: CPU time the program had used when the first window was mapped; it does
// not depend on the machine's load as the wall-clock figure does)
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// CPU time the process has used so far (all its threads), from /proc/<pid>/schedstat.
double cpu_ms(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/schedstat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return -1;
  unsigned long long ns = 0;
  if (std::fscanf(f, "%llu", &ns) != 1) ns = 0;
  std::fclose(f);
  return static_cast<double>(ns) / 1e6;
}

bool parse_size(const char* s, int& w, int& h) { return std::sscanf(s, "%dx%d", &w, &h) == 2; }

// Sizes of the top-level windows, as the X server announced them to this client.
using WindowSizes = std::map<Window, std::pair<int, int>>;

// Waits for a MapNotify of a top-level window of w x h; returns false on time-out.
// The size comes from the CreateNotify and ConfigureNotify events that precede the map, not
// from a request after it: such a round trip queues behind whatever the server does next for
// the measured program (painting its window takes it 4-7 ms here), so whether it was counted
// depended on how soon the program sent its next request.
bool wait_for_map(Display* dpy, WindowSizes& sizes, int w, int h, Clock::time_point deadline) {
  int fd = ConnectionNumber(dpy);
  for (;;) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == CreateNotify) {
        sizes[ev.xcreatewindow.window] = {ev.xcreatewindow.width, ev.xcreatewindow.height};
      } else if (ev.type == ConfigureNotify) {
        sizes[ev.xconfigure.window] = {ev.xconfigure.width, ev.xconfigure.height};
      } else if (ev.type == MapNotify) {
        auto found = sizes.find(ev.xmap.window);
        if (found != sizes.end() && found->second == std::pair(w, h)) return true;
      }
    }
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{0, 20000};
    select(fd + 1, &set, nullptr, nullptr, &tv);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int sep = 1;
  while (sep < argc && std::strcmp(argv[sep], "--") != 0) ++sep;
  int w1, h1, w2 = 0, h2 = 0;
  if (sep >= argc - 1 || sep < 2 || !parse_size(argv[1], w1, h1) || (sep == 3 && !parse_size(argv[2], w2, h2))) {
    std::fprintf(stderr, "usage: hub_bench_probe WxH [WxH2] -- program args...\n");
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "hub_bench_probe: cannot open the display\n");
    return 2;
  }
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  XSync(dpy, False);

  auto start = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[sep + 1], nullptr, nullptr, argv + sep + 1, environ) != 0) {
    std::perror("posix_spawn");
    return 2;
  }
  auto deadline = start + std::chrono::seconds(30);
  WindowSizes sizes;
  bool first = wait_for_map(dpy, sizes, w1, h1, deadline);
  double first_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  double first_cpu_ms = cpu_ms(pid);
  bool second = false;
  double second_ms = 0;
  if (first && w2 > 0) {
    second = wait_for_map(dpy, sizes, w2, h2, deadline);
    second_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  // Let the program settle with its window shown before reading its peak memory.
  usleep(500000);
  kill(pid, SIGTERM);
  int status;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  XCloseDisplay(dpy);
  if (!first || (w2 > 0 && !second)) {
    std::fprintf(stderr, "hub_bench_probe: window not mapped in time\n");
    return 1;
  }
  std::printf("first_ms=%.1f first_cpu_ms=%.1f second_ms=", first_ms, first_cpu_ms);
  if (w2 > 0)
    std::printf("%.1f", second_ms);
  else
    std::printf("-");
  std::printf(" maxrss_kb=%ld\n", usage.ru_maxrss);
  return 0;
}
