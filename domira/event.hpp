// Browser events on the server: the Event base with its common accessors over the event
// record, the phases, node references, and interface_mapping (browser type -> event class).
//
// Events are made only by the delivery path, through make_event(record): the record gets
// the creation flag "force_create" and becomes the event's `record`. Accessors read the
// record each time; a missing key throws KeyError (message: the key), a value of the wrong
// JSON kind TypeError, a value outside an enumeration ValueError.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "domira/identity.hpp"
#include "domira/utils.hpp"

namespace domira {

class Base;
class WebPage;

enum class EventPhase : int { NONE = 0, CAPTURING_PHASE = 1, AT_TARGET = 2, BUBBLING_PHASE = 3 };

// Resolves a node reference: "node-" followed by decimal digits names the page or component
// registered under that number; anything else (or nothing registered) gives nullptr.
std::shared_ptr<Base> resolve_node_reference(const boost::json::value& value);

// Reading typed values out of an event record (used by the event classes and mixins).
namespace record {
const boost::json::value& get(const boost::json::object& record, std::string_view key);
bool truth(const boost::json::object& record, std::string_view key);
double number(const boost::json::object& record, std::string_view key);
std::string text(const boost::json::object& record, std::string_view key);
// A list of texts; the browser's file and item lists arrive as objects keyed by position
// ("0", "1", ...), which give one entry per position, its JSON text.
std::vector<std::string> texts(const boost::json::object& record, std::string_view key);
std::shared_ptr<Base> node(const boost::json::object& record, std::string_view key);
// The whole number of a stored number: exact, or cut toward zero when `cut` is true.
// A fraction without `cut` throws ValueError "<value> is not a valid <enumeration>".
std::int64_t whole(const boost::json::value& value, bool cut, std::string_view enumeration);
}  // namespace record

class Event {
 public:
  // The browser event types this class stands for (none for Event itself).
  static constexpr std::array<std::string_view, 0> interface_for{};

  // Fails with TypeError "Cannot instantiate a browser Event" unless the record holds
  // "force_create": only the delivery path creates events (see make_event).
  explicit Event(boost::json::object values);
  virtual ~Event();

  // The browser's field names to their values; the delivery path rewrites "eventPhase".
  boost::json::object record;

  static std::shared_ptr<Base> get_dom_node(Identity identity);

  // The page the event was delivered to: node references in the record resolve only to
  // that page and its components (another session's nodes give nullptr). Set by the
  // delivery path; nullptr resolves any registered node.
  const WebPage* page = nullptr;

  // The node that the record's field `key` references, within `page`.
  std::shared_ptr<Base> node(std::string_view key) const;

  bool default_prevented() const { return record::truth(record, "defaultPrevented"); }
  EventPhase event_phase() const;
  std::shared_ptr<Base> target() const { return node("target"); }
  bool cancelable() const { return record::truth(record, "cancelable"); }
  // One resolved node per element of the stored "composedPath" list.
  std::vector<std::shared_ptr<Base>> composed_path() const;
  // The point in time the stored "timestamp" seconds after the Unix epoch.
  std::chrono::system_clock::time_point timestamp() const;
  std::string type_() const { return record::text(record, "type"); }
  // The value of the event's target (an input, a text area or a select) when the event
  // happened; the client adds it to the record, so a handler needs no get_value that could
  // come back after the next change. KeyError for a target without a value.
  std::string value() const { return record::text(record, "value"); }
};

// An event class as the delivery path sees it: its name and how to make one.
struct EventClass {
  std::string name;
  std::type_index type;
  std::unique_ptr<Event> (*make)(boost::json::object record);
};

// Browser event type -> event class, filled by registration: the kit's classes first,
// then the application's, in definition order; a later class takes over a type.
const std::unordered_map<std::string, const EventClass*>& interface_mapping();

// Registers an event class `E` with its direct bases: each type of E::interface_for (the
// nearest ancestor's set when E declares none) maps to E from now on.
const EventClass& register_event_class(std::string name, std::type_index type,
                                       std::vector<std::type_index> bases,
                                       std::vector<std::string_view> types,
                                       std::unique_ptr<Event> (*make)(boost::json::object));

template <class E, class... Bases>
const EventClass& register_event_class(std::string name) {
  return register_event_class(
      std::move(name), typeid(E), {std::type_index(typeid(Bases))...},
      std::vector<std::string_view>(E::interface_for.begin(), E::interface_for.end()),
      [](boost::json::object values) -> std::unique_ptr<Event> { return std::make_unique<E>(std::move(values)); });
}

// The delivery path's constructor: the class that interface_mapping holds for the record's
// "type", made with the record and "force_create". An unmapped type throws KeyError.
std::unique_ptr<Event> make_event(boost::json::object record);

// Marks a function as an event handler; gives it back unchanged and registers nothing.
template <class F>
F&& event_handler(F&& function) {
  return static_cast<F&&>(function);
}

}  // namespace domira

// Registers an application's event class at start-up, e.g. DOMIRA_EVENT(TapEvent, MouseEvent).
#define DOMIRA_EVENT(Class, ...)                                              \
  [[maybe_unused]] static const ::domira::EventClass& domira_event_##Class = \
      ::domira::register_event_class<Class, __VA_ARGS__>(#Class)
