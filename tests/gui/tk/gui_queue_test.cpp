// Hand-off from background threads to the GUI thread.
#include <tcl.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "gui_test_support.hpp"
#include "tk/error.hpp"
#include "tk/gui_queue.hpp"

TEST(GuiQueue, RunsPostsOnTheGuiThreadInPostingOrder) {
  tk::GuiQueue queue;
  const auto gui_thread = std::this_thread::get_id();
  // 4 threads with 100 posts each, so 400 closures must arrive.
  constexpr int kThreads = 4, kPosts = 100;
  std::vector<std::vector<int>> seen(kThreads);
  // Atomic because a closure run on a wrong thread would change it there. The seen lists need no
  // lock as long as the closures run on the GUI thread.
  std::atomic<int> off_thread{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t, poster = queue.poster()] {
      for (int i = 0; i < kPosts; ++i)
        poster.post([&, t, i] {
          if (std::this_thread::get_id() != gui_thread) ++off_thread;
          seen[t].push_back(i);
        });
    });
  // No events are processed while joining, so post() must not wait for its closure to run.
  for (auto& w : workers) w.join();
  ASSERT_TRUE(gui_test::wait_until([&] {
    size_t n = 0;
    for (auto& s : seen) n += s.size();
    return n == kThreads * kPosts;
  }));
  EXPECT_EQ(off_thread.load(), 0);
  // Order is checked within each thread; how the threads interleave is left open.
  for (auto& s : seen)
    for (int i = 0; i < kPosts; ++i) EXPECT_EQ(s[i], i);
}

TEST(GuiQueue, PostAndWaitCompletesOrCarriesTheFailure) {
  tk::GuiQueue queue;
  int value = 0;
  std::future<void> ok, failed;
  std::thread worker([&, poster = queue.poster()] {
    // Returns a future without blocking. If it waited itself, join() would deadlock, because this
    // thread handles no events until the worker has ended.
    ok = poster.post_and_wait([&] { value = 42; });
    failed = poster.post_and_wait([] { throw std::runtime_error("step failed"); });
  });
  worker.join();
  // Steps run in posting order, so once the second is finished the first is too, and neither get()
  // can block.
  ASSERT_TRUE(gui_test::wait_until([&] {
    return failed.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  EXPECT_NO_THROW(ok.get());
  EXPECT_EQ(value, 42);
  EXPECT_THROW(failed.get(), std::runtime_error);
}

TEST(GuiQueue, ClosedQueueFailsWaitersInsteadOfHanging) {
  // Held by pointer so that the queue can be destroyed in mid-test while the poster lives on.
  auto queue = std::make_unique<tk::GuiQueue>();
  tk::GuiPoster poster = queue->poster();
  bool ran = false;
  std::future<void> pending;
  std::thread worker([&] { pending = poster.post_and_wait([&] { ran = true; }); });
  worker.join();
  queue.reset();  // closes with the step still queued
  // The limit turns a future that is never completed into a failed check instead of a hang.
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_THROW(pending.get(), tk::Error);
  // Gives a step left behind in the event loop the chance to run and be noticed.
  gui_test::pump(std::chrono::milliseconds(20));
  EXPECT_FALSE(ran);
  // The poster outlives the queue: posting fails cleanly.
  EXPECT_FALSE(poster.post([&] { ran = true; }));
  std::future<void> late = poster.post_and_wait([] {});
  EXPECT_THROW(late.get(), tk::Error);
}
