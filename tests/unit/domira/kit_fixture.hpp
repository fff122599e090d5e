// Test support: running coroutines on the kit's loop, an in-memory socket, and reading the
// commands queued for a page.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/json.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "domira/domira.hpp"

namespace domira::testing {

// Runs the loop until it has no work left.
inline void run_loop() {
  loop().restart();
  loop().run();
}

// Runs `body` as a step of the running loop, then everything it deferred.
inline void on_loop(std::function<void()> body) {
  std::exception_ptr failure;
  boost::asio::post(loop(), [&] {
    try {
      body();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  run_loop();
  if (failure) std::rethrow_exception(failure);
}

// Awaits `work` on the loop and gives its result.
template <class T>
T await_on_loop(boost::asio::awaitable<T> work) {
  std::exception_ptr failure;
  std::optional<T> result;
  boost::asio::co_spawn(loop(), std::move(work), [&](std::exception_ptr error, T value) {
    failure = error;
    if (!error) result = std::move(value);
  });
  run_loop();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

inline void await_on_loop(boost::asio::awaitable<void> work) {
  std::exception_ptr failure;
  boost::asio::co_spawn(loop(), std::move(work), [&](std::exception_ptr error) { failure = error; });
  run_loop();
  if (failure) std::rethrow_exception(failure);
}

// Keeps every text sent; fails its sends once closed.
class MemorySocket : public Socket {
 public:
  std::vector<std::string> sent;
  bool closed = false;

  boost::asio::awaitable<void> send_text(std::string text) override {
    if (closed) throw Error("socket closed");
    sent.push_back(std::move(text));
    co_return;
  }
};

// Binds `page` to a new in-memory socket as the endpoint does on "connect".
inline std::shared_ptr<MemorySocket> connect(const std::shared_ptr<WebPage>& page) {
  auto socket = std::make_shared<MemorySocket>();
  auto& tables = dispatcher();
  tables.page_to_socket[page.get()] = socket;
  tables.socket_id_to_page[socket->identity()] = page;
  tables.socket_id_to_socket[socket->identity()] = socket;
  return socket;
}

// The commands queued for `page`, as JSON records.
inline boost::json::array queued(const WebPage& page) {
  boost::json::array records;
  auto& queues = dispatcher().to_dispatch;
  if (auto found = queues.find(&page); found != queues.end()) {
    for (const Command& command : found->second.commands()) records.push_back(command.to_json());
  }
  return records;
}

// The actions of the commands queued for `page`, in order.
inline std::vector<std::string> queued_actions(const WebPage& page) {
  std::vector<std::string> actions;
  for (const auto& record : queued(page)) actions.emplace_back(record.at("action").as_string());
  return actions;
}

inline void clear_queue(const WebPage& page) { dispatcher().to_dispatch[&page].clear(); }

// A command record as the tests write it.
inline boost::json::value command(boost::json::value component_id, std::string_view action,
                                  boost::json::value data = nullptr, boost::json::value callback_id = nullptr) {
  return boost::json::object{
      {"component_id", component_id}, {"action", action}, {"data", data}, {"callback_id", callback_id}};
}

inline boost::json::value id_of(const Base& node) { return node.identity(); }

}  // namespace domira::testing
