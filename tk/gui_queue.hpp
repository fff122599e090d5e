// Hand-off of work from any thread to the GUI thread, through Tcl's cross-thread event
// queue. Posted closures run on the GUI thread in posting order while its event loop runs.
// Create the queue on the GUI thread; when it is closed (or destroyed) pending closures are
// dropped and waiting posters get an error instead of hanging.
#pragma once

#include <functional>
#include <future>
#include <memory>

namespace tk {

class GuiQueue {
 public:
  GuiQueue();   // on the GUI thread
  ~GuiQueue();  // on the GUI thread: closes
  GuiQueue(const GuiQueue&) = delete;
  GuiQueue& operator=(const GuiQueue&) = delete;

  // Queues `fn` for the GUI thread; false when the queue is closed.
  bool post(std::function<void()> fn) const;
  // Queues `fn` and returns a future that becomes ready when it has run (carrying its
  // exception), or fails with tk::Error when the queue closes before it ran.
  std::future<void> post_and_wait(std::function<void()> fn) const;
  // On the GUI thread: stops accepting work and drops what is pending.
  void close();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tk
