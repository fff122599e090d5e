// Deferral of work onto the kit's one event loop.
//
// The kit runs on one boost::asio::io_context, returned by `loop()`, driven by one thread
// (the server's `run()`, or a test that calls loop().run()). Work deferred by a delay of 0
// (or less) is posted, so it starts after the work already ready on the loop and never
// inside the caller's step, and such work starts in the order of the calls. A positive
// delay waits on a steady timer first.
//
// A failure inside deferred work ends only that task; it is logged at error level as
// "Task exception was never retrieved: <text>". Calling a deferral operation on any thread
// other than the one running loop(), or while the loop is not running, throws domira::Error
// "no running event loop".
#pragma once

#include "domira/loop_config.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace domira {

namespace asio = boost::asio;

// The kit's one event loop.
asio::io_context& loop();

// True on the thread that is running loop().
bool in_running_loop();

// Throws domira::Error "no running event loop" unless in_running_loop().
void require_running_loop();

// Logs the failure of a deferred task that nobody awaits.
void report_task_failure(std::exception_ptr failure);

namespace detail {

void post_call(std::function<void()> call);
void spawn_after(asio::awaitable<void> work, double delay_seconds);

template <class T>
asio::awaitable<void> discard_result(asio::awaitable<T> work) {
  co_await std::move(work);
}

template <class F>
asio::awaitable<void> call_then_await(F func) {
  if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
    func();
  } else {
    co_await func();
  }
}

template <class F>
asio::awaitable<void> call_only(F func) {
  (void)func();
  co_return;
}

}  // namespace detail

// Defers a call of `func` (no arguments); its result is dropped.
template <class F>
void later_run(F func, double delay_seconds = 0) {
  require_running_loop();
  if (delay_seconds <= 0) {
    detail::post_call([func = std::move(func)]() mutable { (void)func(); });
  } else {
    detail::spawn_after(detail::call_only(std::move(func)), delay_seconds);
  }
}

// Defers awaiting `work`.
template <class T>
void later_await(asio::awaitable<T> work, double delay_seconds = 0) {
  require_running_loop();
  if constexpr (std::is_void_v<T>) {
    detail::spawn_after(std::move(work), delay_seconds);
  } else {
    detail::spawn_after(detail::discard_result(std::move(work)), delay_seconds);
  }
}

// Defers calling `func` (no arguments) and awaiting the awaitable it returns.
template <class F>
void later_run_await(F func, double delay_seconds = 0) {
  require_running_loop();
  detail::spawn_after(detail::call_then_await(std::move(func)), delay_seconds);
}

}  // namespace domira
