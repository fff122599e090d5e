// Hand-off of work from any thread to the GUI thread, through Tcl's cross-thread event
// queue. Posted closures run on the GUI thread in posting order while its event loop runs.
// Create the queue on the GUI thread; when it is closed (or destroyed) pending closures are
// dropped and waiting posters get an error instead of hanging.
#pragma once

#include <functional>
#include <future>
#include <memory>

namespace tk {

// A copyable handle that background threads keep to post to a GuiQueue; it stays safe to
// use after the queue is gone (posting then fails).
class GuiPoster {
 public:
  // Queues `fn` for the GUI thread; false when the queue is closed.
  bool post(std::function<void()> fn) const;
  // Queues `fn` and returns a future that becomes ready when it has run (carrying its
  // exception), or fails with tk::Error when the queue closes before it ran.
  std::future<void> post_and_wait(std::function<void()> fn) const;

  struct State;

 private:
  friend class GuiQueue;
  explicit GuiPoster(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class GuiQueue {
 public:
  GuiQueue();   // on the GUI thread
  ~GuiQueue();  // on the GUI thread: closes
  GuiQueue(const GuiQueue&) = delete;
  GuiQueue& operator=(const GuiQueue&) = delete;

  GuiPoster poster() const { return GuiPoster(state_); }
  bool post(std::function<void()> fn) const { return poster().post(std::move(fn)); }
  std::future<void> post_and_wait(std::function<void()> fn) const {
    return poster().post_and_wait(std::move(fn));
  }
  // On the GUI thread: stops accepting work and drops what is pending.
  void close();


 private:
  std::shared_ptr<GuiPoster::State> state_;
};

}  // namespace tk
