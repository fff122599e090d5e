#include "domira/async_utils/later.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <string>

#include "domira/errors.hpp"
#include "domira/log.hpp"

namespace domira {

namespace {

// Asio starts the loop's I/O backend with the first socket or timer. Start it here instead,
// so that a kernel refusing io_uring (kernel.io_uring_disabled, a container's system call
// filter) is reported once, with what to do, and not as a bare "io_uring_queue_init:
// Operation not permitted" from wherever the first socket happens to be made.
asio::io_context& start_backend(asio::io_context& context) {
  try {
    asio::steady_timer probe(context);
  } catch (const boost::system::system_error& error) {
#if defined(BOOST_ASIO_HAS_IO_URING)
    throw Error(std::string("the event loop cannot start on io_uring (") + error.what() +
                "); allow io_uring or build with -DDOMIRA_IO_URING=OFF");
#else
    throw Error(std::string("the event loop cannot start (") + error.what() + ")");
#endif
  }
  return context;
}

}  // namespace

asio::io_context& loop() {
  static asio::io_context context{1};
  static asio::io_context& started = start_backend(context);
  return started;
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
