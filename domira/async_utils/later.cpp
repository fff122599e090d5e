#include "domira/async_utils/later.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <string>

#include "domira/errors.hpp"
#include "domira/log.hpp"

namespace domira {

asio::io_context& loop() {
  static asio::io_context context{1};
  return context;
}

bool in_running_loop() { return loop().get_executor().running_in_this_thread(); }

void require_running_loop() {
  if (!in_running_loop()) throw Error("no running event loop");
}

void report_task_failure(std::exception_ptr failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    log(LogLevel::error, std::string("Task exception was never retrieved: ") + error.what());
  } catch (...) {
    log(LogLevel::error, "Task exception was never retrieved: unknown failure");
  }
}

namespace detail {

void post_call(std::function<void()> call) {
  asio::post(loop(), [call = std::move(call)] {
    try {
      call();
    } catch (...) {
      report_task_failure(std::current_exception());
    }
  });
}

namespace {

asio::awaitable<void> after_delay(asio::awaitable<void> work, double delay_seconds) {
  if (delay_seconds > 0) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(delay_seconds)));
    co_await timer.async_wait(asio::use_awaitable);
  }
  co_await std::move(work);
}

}  // namespace

void spawn_after(asio::awaitable<void> work, double delay_seconds) {
  // Posting first keeps zero-delay tasks in call order: co_spawn on the loop's own thread
  // would start the coroutine at once, inside the caller's step.
  asio::post(loop(), [work = std::move(work), delay_seconds]() mutable {
    asio::co_spawn(loop(), after_delay(std::move(work), delay_seconds), report_task_failure);
  });
}

}  // namespace detail
}  // namespace domira
