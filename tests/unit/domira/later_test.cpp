/*
 * Checks work that is put off to a later turn of the kit's loop: plain callables, coroutines, and
 * the Debouncer, which folds bursts of requests into few runs. Each test starts its work inside
 * on_loop or await_on_loop. Both run the loop until it has nothing left to do, so delayed work has
 * finished by the time the results are compared. The work records what it did in locals captured
 * by reference, which therefore have to outlive that run. Log output is observed through a sink
 * that the test removes again.
 */
#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "kit_fixture.hpp"

#if defined(BOOST_ASIO_HAS_IO_URING)
#include <liburing.h>
#endif

namespace domira {
namespace {

using namespace domira::testing;
using boost::asio::awaitable;

// The timer lives in the coroutine's frame and so lasts across the suspension. Nothing is started
// until the awaitable is awaited or spawned.
awaitable<void> sleep_for(double seconds) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds)));
  co_await timer.async_wait(boost::asio::use_awaitable);
}

#if defined(BOOST_ASIO_HAS_IO_URING)
// The loop's ring is set up by the kit's own io_uring_queue_init, not liburing's: linked the
// other way round, the loop would lose cooperative task running without a word.
TEST(Loop, RingIsSetUpForCooperativeTaskRunning) {
  // The ring is asked for with flags 0, so the bits tested below can only have been set by the
  // init function itself.
  io_uring ring{};
  ASSERT_EQ(io_uring_queue_init(8, &ring, 0), 0);
  EXPECT_NE(ring.flags & IORING_SETUP_COOP_TASKRUN, 0u);
  EXPECT_NE(ring.flags & IORING_SETUP_TASKRUN_FLAG, 0u);
  io_uring_queue_exit(&ring);
}
#endif

TEST(Later, RunsAfterTheCallersStepInCallOrder) {
  std::vector<std::string> order;
  on_loop([&] {
    boost::asio::post(loop(), [&] { order.push_back("already ready"); });
    later_run([&] { order.push_back("later_run 0.05"); }, 0.05);
    later_run([&] { order.push_back("later_run"); }, 0);
    // The vector is passed as a parameter because the closure is a temporary: it is gone when the
    // coroutine body runs, and a captured reference would go with it.
    later_await([](std::vector<std::string>& out) -> awaitable<void> {
      out.push_back("later_await");
      co_return;
    }(order));
    later_run_await([&]() -> awaitable<void> {
      order.push_back("later_run_await");
      co_return;
    });
    // A negative delay counts as due at once: it keeps its place in call order, while the 0.05 s
    // task queued earlier comes last.
    later_run([&] { order.push_back("negative delay"); }, -1);
    order.push_back("caller's step ends");
  });
  EXPECT_EQ(order, (std::vector<std::string>{"caller's step ends", "already ready", "later_run", "later_await",
                                             "later_run_await", "negative delay", "later_run 0.05"}));
}

// Nothing runs the loop during these calls, so each must throw at the call itself. The run_loop at
// the end shows that the refused work was not queued either.
TEST(Later, FailsAtOnceOutsideTheRunningLoop) {
  bool ran = false;
  EXPECT_THROW(later_run([&] { ran = true; }), Error);
  EXPECT_THROW(later_run_await([]() -> awaitable<void> { co_return; }), Error);
  try {
    later_await(sleep_for(0));
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "no running event loop");
  }
  Debouncer debouncer(1, false);
  EXPECT_THROW(debouncer.debounced_run([&] { ran = true; }), Error);
  // The refused request must not stay counted as pending.
  EXPECT_EQ(debouncer._pending_requests(), 0);
  run_loop();
  EXPECT_FALSE(ran);
}

TEST(Later, AFailingTaskIsLoggedAndEndsOnlyItself) {
  std::vector<std::string> errors;
  set_log_sink([&](LogLevel level, std::string_view text) {
    if (level == LogLevel::error) errors.emplace_back(text);
  });
  bool next_ran = false;
  on_loop([&] {
    later_run([] { throw ValueError("boom"); });
    // This task fails after a suspension, the one above on its first step; both must reach the
    // log.
    later_run_await([]() -> awaitable<void> {
      co_await sleep_for(0.01);
      throw ValueError("late boom");
    });
    later_run([&] { next_ran = true; });
  });
  // The sink refers to `errors`, so it is removed before that vector goes out of scope.
  set_log_sink({});
  EXPECT_TRUE(next_ran);
  EXPECT_EQ(errors, (std::vector<std::string>{"Task exception was never retrieved: boom",
                                              "Task exception was never retrieved: late boom"}));
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(Debouncer, TimelineOfOneSecondWindow) {
  Debouncer debouncer(1, false);
  const auto start = std::chrono::steady_clock::now();
  std::vector<double> runs;
  auto work = [&] { runs.push_back(seconds_since(start)); };
  // This closure may capture by reference: the temporary lives to the end of the full expression,
  // and await_on_loop runs the loop within it.
  await_on_loop([&]() -> awaitable<void> {
    debouncer.debounced_run(work);  // t = 0: runs at once
    co_await sleep_for(0.3);
    debouncer.debounced_run(work);  // t = 0.3 and 0.6: one run when the window has passed
    co_await sleep_for(0.3);
    debouncer.debounced_run(work);
    // Sleeps for what is left until t = 5 instead of a fixed 4.4 s, so overshoot of the earlier
    // sleeps does not add up.
    co_await sleep_for(5 - seconds_since(start));
    debouncer.debounced_run(work);  // t = 5: a quiet window has passed, runs at once
  }());
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_LT(runs[0], 0.25);
  EXPECT_GE(runs[1], 0.95);
  EXPECT_LT(runs[1], 1.8);
  EXPECT_GE(runs[2], 5.0);
  EXPECT_LT(runs[2], 5.8);
  EXPECT_EQ(debouncer._pending_requests(), 0);
}

TEST(Debouncer, RequestsOfOneStepRunOnceAtTheNextTurn) {
  for (double window : {1.0, 0.0}) {
    Debouncer debouncer(window, false);
    int runs = 0;
    // Starts at -1, so that the 0 expected below shows the step really ran to its end.
    int runs_inside_step = -1;
    on_loop([&] {
      debouncer.debounced_run([&] { ++runs; });
      debouncer.debounced_run([&] { ++runs; });
      runs_inside_step = runs;
    });
    EXPECT_EQ(runs_inside_step, 0) << "window " << window;
    EXPECT_EQ(runs, 1) << "window " << window;
  }
}

TEST(Debouncer, RemainingTimeOfExactlyZeroWaitsAnotherTurn) {
  std::deque<double> times{10};
  // Hands out the listed times one by one and then repeats the last, so extra reads of the clock
  // do no harm.
  auto clock = [&] {
    const double now = times.front();
    if (times.size() > 1) times.pop_front();
    return now;
  };
  Debouncer debouncer(1, true, clock);
  int runs = 0;
  on_loop([&] { debouncer.debounced_run([&] { ++runs; }); });
  ASSERT_EQ(runs, 1);
  EXPECT_EQ(debouncer._last_run_time(), 10);

  // The last run was at 10 and the window is 1: at 11 the remaining time is 1 - (11 - 10) = 0,
  // which does not run yet; at 11.25 it is -0.25, and the work runs.
  times = {11, 11.25};  // the first check sees exactly 0 remaining
  on_loop([&] { debouncer.debounced_run([&] { ++runs; }); });
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(debouncer._last_run_time(), 11.25);
}

TEST(Debouncer, FailedWorkStaysPendingAndTheSecondCheckRetries) {
  set_log_sink([](LogLevel, std::string_view) {});
  Debouncer debouncer(0.2, false);
  int attempts = 0;
  on_loop([&] {
    debouncer.debounced_run([&] {
      if (++attempts == 1) throw ValueError("first attempt fails");
    });
  });
  set_log_sink({});
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(debouncer._pending_requests(), 0);
  EXPECT_GT(debouncer._last_run_time(), 0);
}

TEST(Debouncer, AwaitsAsynchronousWorkBeforeClearingTheCount) {
  Debouncer debouncer(0.5, true);
  std::vector<std::string> steps;
  on_loop([&] {
    debouncer.debounced_run_await([&]() -> awaitable<void> {
      steps.push_back("started");
      // This suspension gives the second request's check its turn before the first work has
      // finished.
      co_await sleep_for(0.05);
      steps.push_back("finished with " + std::to_string(debouncer._pending_requests()) + " pending");
    });
    debouncer.debounced_await([](std::vector<std::string>& out) -> awaitable<void> {
      out.push_back("awaitable");
      co_return;
    }(steps));
  });
  // The second request's check came due while the first work was suspended, found the
  // count not cleared yet and ran its own work; the first work cleared the count last.
  EXPECT_EQ(steps, (std::vector<std::string>{"started", "awaitable", "finished with 0 pending"}));
  EXPECT_EQ(debouncer._pending_requests(), 0);
}

}  // namespace
}  // namespace domira
