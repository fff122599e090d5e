/*
 * Turns each request into a callable that makes a fresh awaitable, counts it as pending and puts
 * two checks for it on the loop. The checks share the state and the work through shared pointers,
 * so they do not need the debouncer itself.
 */
#include "domira/async_utils/debouncer.hpp"

#include <chrono>

#include "domira/errors.hpp"

namespace domira {

double Debouncer::wall_clock() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

Debouncer::Debouncer(double time_between_runs, bool ignore_extra, Clock clock)
    : state_(std::make_shared<State>(State{time_between_runs, ignore_extra, std::move(clock)})) {}

void Debouncer::debounced_await(asio::awaitable<void> work) {
  // std::function needs a copyable target and an awaitable can only be moved, so it sits behind a
  // shared pointer.
  auto slot = std::make_shared<std::optional<asio::awaitable<void>>>(std::move(work));
  _helper(Work{[slot]() -> asio::awaitable<void> {
            if (!*slot) throw Error("cannot reuse an awaitable that was already awaited");
            auto taken = std::move(**slot);
            slot->reset();
            return taken;
          }});
}

void Debouncer::_helper(Work what) {
  // Checked before the count changes, so a call off the loop throws and leaves no request pending.
  require_running_loop();
  state_->pending_requests += 1;
  auto shared_what = std::make_shared<Work>(std::move(what));
  auto state = state_;
  later_run_await([state, shared_what] { return _check(state, shared_what); }, 0);
  later_run_await([state, shared_what] { return _check(state, shared_what); },
                  state->time_between_runs);
}

asio::awaitable<void> Debouncer::_check(std::shared_ptr<State> state, std::shared_ptr<Work> what) {
  if (state->ignore_extra && state->pending_requests == 0) co_return;
  const double now = state->clock();
  // With a window of 2, a last run at 10 and now 11.5, 0.5 seconds remain and the check is put off
  // by that much. The last run time starts at 0, so with the wall clock a first request normally
  // runs at once.
  const double remaining = state->time_between_runs - (now - state->last_run_time);
  if (remaining < 0 && state->pending_requests > 0) {
    co_await (*what)();
    // Reached only when the work did not throw.
    state->pending_requests = 0;
    state->last_run_time = now;
  } else if (state->pending_requests > 0) {
    later_run_await([state, what] { return _check(state, what); }, remaining);
  }
  // Nothing pending: end without running the work, so the check cannot spin on the loop.
}

}  // namespace domira
