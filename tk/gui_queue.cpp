#include "tk/gui_queue.hpp"

#include <tcl.h>

#include <mutex>
#include <new>

#include "tk/error.hpp"
#include "tk/interp.hpp"

namespace tk {

struct GuiPoster::State {
  std::mutex mutex;
  bool closed = false;
  Tcl_ThreadId gui_thread = nullptr;
};

namespace {

// Tcl frees the event with ckfree after it ran or was deleted; the closure inside is
// destroyed by us just before.
struct PostedEvent {
  Tcl_Event header;  // must come first
  GuiPoster::State* queue;
  std::function<void()>* fn;
};

// Posted steps arrive from outside, as file events do: a loop that handles only window
// events (Interp::build_without_input_contexts) leaves them queued for the next full one.
int run_posted(Tcl_Event* ev, int flags) {
  if (!(flags & TCL_FILE_EVENTS)) return 0;
  auto* posted = reinterpret_cast<PostedEvent*>(ev);
  std::unique_ptr<std::function<void()>> fn(posted->fn);
  posted->fn = nullptr;
  try {
    (*fn)();
  } catch (...) {
    // A posted step that fails must not take the event loop with it.
  }
  return 1;
}

int drop_posted(Tcl_Event* ev, ClientData data) {
  if (ev->proc != run_posted) return 0;
  auto* posted = reinterpret_cast<PostedEvent*>(ev);
  if (posted->queue != data) return 0;
  delete posted->fn;  // breaks the promise of a waiting poster
  posted->fn = nullptr;
  return 1;
}

}  // namespace

GuiQueue::GuiQueue() : state_(std::make_shared<GuiPoster::State>()) {
  init_tcl();
  state_->gui_thread = Tcl_GetCurrentThread();
}

GuiQueue::~GuiQueue() { close(); }

bool GuiPoster::post(std::function<void()> fn) const {
  std::lock_guard lock(state_->mutex);
  if (state_->closed) return false;
  auto* ev = reinterpret_cast<PostedEvent*>(ckalloc(sizeof(PostedEvent)));
  ev->header.proc = run_posted;
  ev->header.nextPtr = nullptr;
  ev->queue = state_.get();
  ev->fn = new std::function<void()>(std::move(fn));
  Tcl_ThreadQueueEvent(state_->gui_thread, &ev->header, TCL_QUEUE_TAIL);
  Tcl_ThreadAlert(state_->gui_thread);
  return true;
}

std::future<void> GuiPoster::post_and_wait(std::function<void()> fn) const {
  auto promise = std::make_shared<std::promise<void>>();
  std::future<void> future = promise->get_future();
  // The promise is owned only by the queued closure; if the closure is dropped without
  // running (queue closed), the guard fails the future with tk::Error.
  struct Guard {
    std::shared_ptr<std::promise<void>> p;
    bool done = false;
    ~Guard() {
      if (!done && p) p->set_exception(std::make_exception_ptr(Error("the GUI event loop is gone")));
    }
  };
  auto guard = std::make_shared<Guard>();
  guard->p = std::move(promise);
  bool queued = post([guard, fn = std::move(fn)] {
    try {
      fn();
      guard->p->set_value();
    } catch (...) {
      guard->p->set_exception(std::current_exception());
    }
    guard->done = true;
  });
  if (!queued) {
    guard.reset();  // sets the error
  }
  return future;
}

void GuiQueue::close() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    state_->closed = true;
  }
  if (Tcl_GetCurrentThread() == state_->gui_thread) Tcl_DeleteEvents(drop_posted, state_.get());
}

}  // namespace tk
