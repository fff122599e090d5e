// The packaged program's resource directory: the first start's unpacking and the check that
// every later start makes (target: under 5 ms), each as the start-up code does it (read the
// payload's trailer and index from the executable, then find or write the directory).
//
// Usage: hub_bench_resources PACKAGED_PROGRAM EMPTY_ROOT [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "hub/resources/payload.hpp"
#include "hub/resources/resource_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double find_or_unpack(const std::filesystem::path& program, const std::filesystem::path& root, bool expect_unpack) {
  auto start = Clock::now();
  std::optional<hub::resources::Payload> payload = hub::resources::Payload::read(program);
  if (!payload) throw std::runtime_error(program.string() + " carries no payload");
  bool unpacked = hub::resources::ensure_resource_dir(*payload, root).unpacked;
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (unpacked != expect_unpack) throw std::runtime_error("unexpected unpacking");
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PACKAGED_PROGRAM EMPTY_ROOT [RUNS]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path program = argv[1], root = argv[2];
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 200;
  try {
    std::filesystem::remove_all(root);
    double unpack_ms = find_or_unpack(program, root, true);
    std::vector<double> checks;
    for (int i = 0; i < runs; ++i) checks.push_back(find_or_unpack(program, root, false));
    std::sort(checks.begin(), checks.end());
    std::printf("unpack_ms=%.2f check_median_ms=%.3f check_max_ms=%.3f size_bytes=%ju\n", unpack_ms,
                checks[checks.size() / 2], checks.back(), static_cast<std::uintmax_t>(std::filesystem::file_size(program)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hub_bench_resources: %s\n", e.what());
    return 1;
  }
}
