// Rate limiter for deferred work: runs the work at most once per `time_between_runs`
// seconds; requests that come within that time are gathered into one run at its end.
//
// Each request schedules its own check twice on the loop (at once and one window later).
// A check that finds the window passed with a request pending runs that request's work,
// then clears the count and records the time read before the work. A check that finds
// nothing pending ends without running anything. Requests are interchangeable: the work
// that runs is that of the first check to find the window passed.
#pragma once

#include "domira/loop_config.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "domira/async_utils/later.hpp"

namespace domira {

class Debouncer {
 public:
  // Seconds since the epoch, fractional. Replaceable so that tests can drive the timeline.
  using Clock = std::function<double()>;
  static double wall_clock();

  Debouncer(double time_between_runs, bool ignore_extra, Clock clock = wall_clock);

  // A request whose work is a call of `func`; its result is dropped.
  template <class F>
  void debounced_run(F func) {
    _helper(Work{[func = std::move(func)]() mutable -> asio::awaitable<void> {
                   (void)func();
                   co_return;
                 }});
  }

  // A request whose work is a call of `func` and the awaiting of what it returns.
  template <class F>
  void debounced_run_await(F func) {
    _helper(Work{[func = std::move(func)]() mutable -> asio::awaitable<void> {
                   return detail::call_then_await(func);
                 }});
  }

  // A request whose work is awaiting `work`. An awaitable can be awaited once; a second
  // run of the same request's work fails like any failing work (the request stays pending).
  void debounced_await(asio::awaitable<void> work);

  double time_between_runs() const { return state_->time_between_runs; }
  bool ignore_extra() const { return state_->ignore_extra; }
  double _last_run_time() const { return state_->last_run_time; }
  std::int64_t _pending_requests() const { return state_->pending_requests; }

 private:
  // The work of one request by its kind ("run", "run_await", "await"), started afresh by
  // each run.
  using Work = std::function<asio::awaitable<void>()>;

  // Shared with the scheduled checks, which may outlive the debouncer.
  struct State {
    double time_between_runs;
    bool ignore_extra;
    Clock clock;
    double last_run_time = 0;
    std::int64_t pending_requests = 0;
  };

  void _helper(Work what);
  static asio::awaitable<void> _check(std::shared_ptr<State> state, std::shared_ptr<Work> what);

  std::shared_ptr<State> state_;
};

}  // namespace domira
