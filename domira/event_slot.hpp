// Event slots: one per node and browser event type, holding the node's handler for that
// type. A slot is declared on the node's class (SlotDeclaration) and created on the node the
// first time it is reached. Setting a handler also makes the browser report the type
// (add_event_listener); unsetting it withdraws that when no other node of the page listens.
//
// A handler takes the event (typed by the slot's event class) or nothing, and gives nothing,
// a value, or an awaitable of either. Only an outcome of exactly `true` stops propagation.
#pragma once

#include "domira/loop_config.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>

#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "domira/errors.hpp"
#include "domira/event.hpp"

namespace domira {

class Base;
class SlotBase;

// A slot declared on a page or component class: its attribute name, its browser event type
// and how to make the node's own slot.
struct SlotDeclaration {
  std::string_view attr_name;
  std::string_view event_type;
  std::unique_ptr<SlotBase> (*make)(const SlotDeclaration& declaration, Base& node);
};

class SlotBase {
 public:
  // A handler's immediate result: a value (null for nothing) or an awaitable to await.
  using Outcome = std::variant<boost::json::value, boost::asio::awaitable<boost::json::value>>;
  using Handler = std::function<Outcome(Event&)>;

  SlotBase(const SlotDeclaration& declaration, Base& node) : declaration_(&declaration), node_(&node) {}
  virtual ~SlotBase();
  // A node's slot can be neither replaced nor moved away.
  SlotBase(const SlotBase&) = delete;
  SlotBase& operator=(const SlotBase&) = delete;

  std::string_view event_type() const { return declaration_->event_type; }
  std::string_view attr_name() const { return declaration_->attr_name; }
  const SlotDeclaration& declaration() const { return *declaration_; }
  Base& node() const { return *node_; }

  // The current handler, or nullptr.
  const Handler* handler() const { return handler_.get(); }

  void unset_handler();

  // The handler's outcome (null when it gave nothing), or false without a handler. A
  // handler's failure passes to the caller.
  boost::asio::awaitable<boost::json::value> fire(Event& event);

  // Fires the handler, if any, and drops the outcome. Queues nothing.
  boost::asio::awaitable<void> trigger(Event& event);

  // Queues "trigger_event" for this node with the slot's type and the event-init options
  // (bubbles, cancelable, composed), unchanged.
  void trigger_from_browser(boost::json::object options = {});

  // Drops the handler without touching the listener sets (used when a node is deleted).
  void _drop_handler() { handler_.reset(); }

 protected:
  void _set_handler(Handler handler);

 private:
  const SlotDeclaration* declaration_;
  Base* node_;
  std::shared_ptr<const Handler> handler_;
};

namespace detail {

template <class T>
struct is_awaitable : std::false_type {};
template <class T, class Executor>
struct is_awaitable<boost::asio::awaitable<T, Executor>> : std::true_type {};

template <class T>
boost::asio::awaitable<boost::json::value> await_outcome(boost::asio::awaitable<T> work) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(work);
    co_return boost::json::value(nullptr);
  } else {
    co_return boost::json::value_from(co_await std::move(work));
  }
}

template <class R, class Call>
SlotBase::Outcome outcome_of(Call&& call) {
  if constexpr (std::is_void_v<R>) {
    call();
    return boost::json::value(nullptr);
  } else if constexpr (is_awaitable<std::decay_t<R>>::value) {
    return await_outcome(call());
  } else {
    return boost::json::value_from(call());
  }
}

template <class E>
E& event_as(Event& event) {
  if (auto* typed = dynamic_cast<E*>(&event)) return *typed;
  throw TypeError("the event is not of the slot's event class");
}

}  // namespace detail

// A node's slot whose handlers take events of class E.
template <class E>
class EventSlot : public SlotBase {
 public:
  using SlotBase::SlotBase;
  using event_type_class = E;

  // Stores the handler (replacing any earlier one) and registers the node as a listener of
  // the slot's type, queueing "add_event_listener" every time.
  template <class F>
  void set_handler(F function) {
    _set_handler([function = std::move(function)](Event& event) mutable -> Outcome {
      if constexpr (std::is_invocable_v<F&, E&>) {
        E& typed = detail::event_as<E>(event);
        return detail::outcome_of<std::invoke_result_t<F&, E&>>([&]() -> decltype(auto) { return function(typed); });
      } else {
        static_assert(std::is_invocable_v<F&>, "a handler takes the slot's event, or nothing");
        return detail::outcome_of<std::invoke_result_t<F&>>([&]() -> decltype(auto) { return function(); });
      }
    });
  }

  boost::asio::awaitable<boost::json::value> fire(E& event) { return SlotBase::fire(event); }
  boost::asio::awaitable<void> trigger(E& event) { return SlotBase::trigger(event); }

  static std::unique_ptr<SlotBase> make(const SlotDeclaration& declaration, Base& node) {
    return std::make_unique<EventSlot<E>>(declaration, node);
  }
};

}  // namespace domira
