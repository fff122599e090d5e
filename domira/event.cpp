/*
 * Turns the JSON record of a browser event into a typed Event object and reads its fields with
 * checks. make_event looks the record's type up in one process-wide table of event classes, and
 * the maker found there takes over the record. The table gets the kit's own classes on first use,
 * and register_event_class adds to it. The Event accessors here convert a field only when they are
 * called, so a missing or malformed value throws at that point and not when the event is made.
 * References to nodes arrive as texts and are resolved through the registry of live pages and
 * components.
 */
#include "domira/event.hpp"

#include <charconv>
#include <cmath>
#include <deque>

#include "domira/dom.hpp"
#include "domira/errors.hpp"
#include "domira/events.hpp"
#include "domira/json_text.hpp"

namespace domira {

// "node-42" gives the object registered as 42; "node-", "node-4x" and values that are not texts
// give null. An identity that is no longer registered gives null too, so callers cannot tell a
// malformed reference from a deleted node.
std::shared_ptr<Base> resolve_node_reference(const boost::json::value& value) {
  if (!value.is_string()) return nullptr;
  std::string_view text = value.get_string();
  constexpr std::string_view prefix = "node-";
  if (!text.starts_with(prefix)) return nullptr;
  text.remove_prefix(prefix.size());
  if (text.empty()) return nullptr;
  // Needed because from_chars stops at the first character it cannot use and still reports
  // success: "4x" would be read as 4.
  for (char c : text)
    if (c < '0' || c > '9') return nullptr;
  Identity identity = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), identity);
  if (error != std::errc{}) return nullptr;  // too large to name anything
  return Event::get_dom_node(identity);
}

namespace record {

// The reference points into `values` and lasts only until that object is changed or destroyed. A
// key stored with a JSON null counts as present.
const boost::json::value& get(const boost::json::object& values, std::string_view key) {
  if (auto found = values.find(key); found != values.end()) return found->value();
  throw KeyError(std::string(key));
}

bool truth(const boost::json::object& values, std::string_view key) {
  const auto& value = get(values, key);
  if (!value.is_bool()) throw TypeError(std::string(key) + " is not a truth value");
  return value.get_bool();
}

// Takes any JSON number, whole or fractional; whole numbers beyond 2^53 may be rounded by the
// conversion to double.
double number(const boost::json::object& values, std::string_view key) {
  const auto& value = get(values, key);
  if (!value.is_number()) throw TypeError(std::string(key) + " is not a number");
  return value.to_number<double>();
}

std::string text(const boost::json::object& values, std::string_view key) {
  const auto& value = get(values, key);
  if (!value.is_string()) throw TypeError(std::string(key) + " is not a text");
  return std::string(value.get_string());
}

// Accepts two shapes. An array must hold only texts, which are taken as they are; an object gives
// its values in stored order, each passed through to_json_text, and its keys are dropped.
std::vector<std::string> texts(const boost::json::object& values, std::string_view key) {
  const auto& value = get(values, key);
  std::vector<std::string> list;
  if (value.is_array()) {
    for (const auto& element : value.get_array()) {
      if (!element.is_string()) throw TypeError(std::string(key) + " is not a list of texts");
      list.emplace_back(element.get_string());
    }
    return list;
  }
  if (value.is_object()) {
    for (const auto& entry : value.get_object()) list.push_back(to_json_text(entry.value()));
    return list;
  }
  throw TypeError(std::string(key) + " is not a list of texts");
}

std::shared_ptr<Base> node(const boost::json::object& values, std::string_view key) {
  return resolve_node_reference(get(values, key));
}

// With `cut`, a fraction is dropped towards zero (2.7 gives 2, -2.7 gives -2); without it 2.7 is
// refused, while 2.0 still passes as 2. `enumeration` serves only the error message.
std::int64_t whole(const boost::json::value& value, bool cut, std::string_view enumeration) {
  auto invalid = [&]() { return ValueError(to_json_text(value) + " is not a valid " + std::string(enumeration)); };
  if (value.is_int64()) return value.get_int64();
  if (value.is_uint64()) {
    // A larger value would turn negative in the cast below.
    if (value.get_uint64() > static_cast<std::uint64_t>(INT64_MAX)) throw invalid();
    return static_cast<std::int64_t>(value.get_uint64());
  }
  if (value.is_double()) {
    const double number = value.get_double();
    // The bound lies just under 2^53, up to which a double holds every whole number exactly. It
    // also keeps the cast below defined, as it would not be for NaN, infinity or a number out of
    // range.
    if (!std::isfinite(number) || std::fabs(number) > 9.0e15) throw invalid();
    const double cut_number = std::trunc(number);
    if (!cut && cut_number != number) throw invalid();
    return static_cast<std::int64_t>(cut_number);
  }
  throw invalid();
}

}  // namespace record

// Only the presence of "force_create" is checked, not its value; make_event adds the key before it
// calls a maker.
Event::Event(boost::json::object values) : record(std::move(values)) {
  if (!record.contains("force_create")) throw TypeError("Cannot instantiate a browser Event");
}

Event::~Event() = default;

std::shared_ptr<Base> Event::get_dom_node(Identity identity) {
  if (auto* found = instances().find(identity)) return *found;
  return nullptr;
}

namespace {
// A node of `page` (any node when no page is given), else nullptr.
std::shared_ptr<Base> within(std::shared_ptr<Base> node, const WebPage* page) {
  // A node of another page is reported as null, just like an unknown one. A page passes for
  // itself, since its page() is itself.
  if (node && page != nullptr && &node->page() != page) return nullptr;
  return node;
}
}  // namespace

std::shared_ptr<Base> Event::node(std::string_view key) const { return within(record::node(record, key), page); }

EventPhase Event::event_phase() const {
  const std::int64_t phase = record::whole(record::get(record, "eventPhase"), false, "EventPhase");
  if (phase < 0 || phase > 3) throw ValueError(std::to_string(phase) + " is not a valid EventPhase");
  return static_cast<EventPhase>(phase);
}

// Entries that resolve to no node stay in the list as null, so each position matches the browser's
// own path.
std::vector<std::shared_ptr<Base>> Event::composed_path() const {
  const auto& value = record::get(record, "composedPath");
  if (!value.is_array()) throw TypeError("composedPath is not a list");
  std::vector<std::shared_ptr<Base>> nodes;
  for (const auto& element : value.get_array()) nodes.push_back(within(resolve_node_reference(element), page));
  return nodes;
}

// Reads the field as seconds since the clock's epoch and keeps the fraction: 1.5 becomes 1500
// milliseconds after it.
std::chrono::system_clock::time_point Event::timestamp() const {
  const double seconds = record::number(record, "timestamp");
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::duration<double>(seconds)));
}

namespace {

// `mapping` points into `classes`, which is a deque because push_back there leaves existing
// elements in place; a growing vector would leave the pointers dangling.
struct EventClasses {
  std::deque<EventClass> classes;
  std::unordered_map<std::string, const EventClass*> mapping;
};

// Gives the table without starting the kit's registration. add_event_class must use this one,
// because event_classes() would re-enter its own static initialisation while the kit's classes are
// being added.
EventClasses& raw_event_classes() {
  static EventClasses state;
  return state;
}

void register_kit_event_classes();

EventClasses& event_classes() {
  static const bool kit_registered = (register_kit_event_classes(), true);
  (void)kit_registered;
  return raw_event_classes();
}

// A type that is already known returns its first entry, and the new name and event types are
// ignored. A new class that names an event type already mapped takes it over from the earlier
// class.
const EventClass& add_event_class(std::string name, std::type_index type, std::vector<std::type_index> bases,
                                  std::vector<std::string_view> types,
                                  std::unique_ptr<Event> (*make)(boost::json::object)) {
  EventClasses& state = raw_event_classes();
  for (const EventClass& known : state.classes)
    if (known.type == type) return known;
  register_class(type, name, std::move(bases));
  state.classes.push_back({std::move(name), type, make});
  const EventClass& added = state.classes.back();
  for (std::string_view event_type : types) state.mapping[std::string(event_type)] = &added;
  return added;
}

template <class E, class... Bases>
void add_kit_class(std::string name) {
  add_event_class(
      std::move(name), typeid(E), {std::type_index(typeid(Bases))...},
      std::vector<std::string_view>(E::interface_for.begin(), E::interface_for.end()),
      [](boost::json::object values) -> std::unique_ptr<Event> { return std::make_unique<E>(std::move(values)); });
}

// The kit's classes, in the order in which they are defined.
void register_kit_event_classes() {
  // The page's own types, which the browser fires at the window, arrive as plain events. Not
  // Event::interface_for, which an application's class derived from Event would inherit.
  static constexpr std::string_view page_types[] = {"pagehide", "pageshow", "popstate", "beforeunload",
                                                    "unload",   "load",     "online",   "offline",
                                                    "beforeprint", "afterprint"};
  add_event_class("Event", typeid(Event), {}, {std::begin(page_types), std::end(page_types)},
                  [](boost::json::object values) -> std::unique_ptr<Event> {
                    return std::make_unique<Event>(std::move(values));
                  });
  // Each class comes after the base it names. Order also decides ties: if two classes claim one
  // browser type, the later line wins.
  add_kit_class<UIEvent, Event>("UIEvent");
  add_kit_class<FocusEvent, UIEvent>("FocusEvent");
  add_kit_class<InputEvent, UIEvent>("InputEvent");
  add_kit_class<KeyboardEvent, UIEvent>("KeyboardEvent");
  add_kit_class<MouseEvent, UIEvent>("MouseEvent");
  add_kit_class<DragEvent, MouseEvent>("DragEvent");
  add_kit_class<WheelEvent, MouseEvent>("WheelEvent");
  add_kit_class<ClipboardEvent, Event>("ClipboardEvent");
  add_kit_class<HashChangeEvent, Event>("HashChangeEvent");
}

}  // namespace

const std::unordered_map<std::string, const EventClass*>& interface_mapping() { return event_classes().mapping; }

// Were the kit's classes added after an application's, they would take back any event type the
// application had claimed, such as "click".
const EventClass& register_event_class(std::string name, std::type_index type, std::vector<std::type_index> bases,
                                       std::vector<std::string_view> types,
                                       std::unique_ptr<Event> (*make)(boost::json::object)) {
  event_classes();  // the kit's classes come first
  return add_event_class(std::move(name), type, std::move(bases), std::move(types), make);
}

// A record without a type, or with one that no class claims, throws KeyError; in the second case
// the message is the type itself.
std::unique_ptr<Event> make_event(boost::json::object values) {
  const auto& type = record::get(values, "type");
  if (!type.is_string()) throw TypeError("type is not a text");
  const auto& mapping = interface_mapping();
  auto found = mapping.find(std::string(type.get_string()));
  if (found == mapping.end()) throw KeyError(std::string(type.get_string()));
  // Inserting may move the object's storage, so `type` must not be used from here on; `found`
  // belongs to the class table and stays valid.
  values["force_create"] = true;
  return found->second->make(std::move(values));
}

// Enumerations of the event classes.

MouseButton mouse_button_from(std::int64_t value) {
  if (value < 0 || value > 4) throw ValueError(std::to_string(value) + " is not a valid MouseButton");
  return static_cast<MouseButton>(value);
}

// An array is read as button numbers, keeping order and repeats. Otherwise the value is a bit
// mask: 6 has bits 1 and 2 set and gives SECONDARY_RIGHT, then AUXILIARY_WHEEL_MIDDLE; 0 gives an
// empty list.
std::vector<MouseButton> mouse_buttons_from(const boost::json::value& stored) {
  std::vector<MouseButton> buttons;
  if (stored.is_array()) {
    for (const auto& element : stored.get_array())
      buttons.push_back(mouse_button_from(record::whole(element, false, "MouseButton")));
    return buttons;
  }
  const std::int64_t mask = record::whole(stored, false, "buttons mask");
  if (mask < 0 || mask > 31) throw ValueError(std::to_string(mask) + " is not a valid buttons mask");
  // Indexed by bit number. The browser's mask puts the right button before the middle one, unlike
  // its single button numbers, so a bit number cannot simply be cast.
  static constexpr MouseButton by_bit[] = {MouseButton::MAIN_LEFT, MouseButton::SECONDARY_RIGHT,
                                           MouseButton::AUXILIARY_WHEEL_MIDDLE, MouseButton::FOURTH_BROWSERBACK,
                                           MouseButton::FOURTH_BROWSERFORWARD};
  for (int bit = 0; bit < 5; ++bit)
    if (mask & (std::int64_t{1} << bit)) buttons.push_back(by_bit[bit]);
  return buttons;
}

KeyLocation key_location_from(std::int64_t value) {
  // The range is checked first because the cast itself would accept a number that has no
  // enumerator.
  if (value < 0 || value > 3) throw ValueError(std::to_string(value) + " is not a valid KeyLocation");
  return static_cast<KeyLocation>(value);
}

DeltaMode delta_mode_from(std::int64_t value) {
  if (value < 0 || value > 2) throw ValueError(std::to_string(value) + " is not a valid DeltaMode");
  return static_cast<DeltaMode>(value);
}

namespace {
// The position of a text is the number of its enumerator, in both directions, so these lists must
// stay in step with the enums: "link" at index 2 becomes the DropEffect with value 2.
constexpr std::array<std::string_view, 4> drop_effect_values{"copy", "move", "link", "none"};
constexpr std::array<std::string_view, 9> effect_allowed_values{
    "none", "copy", "copyLink", "copyMove", "link", "linkMove", "move", "all", "uninitialized"};

// The match is exact, so "Copy" is refused where "copy" is accepted.
template <class E, std::size_t N>
E enum_from_text(const std::array<std::string_view, N>& values, std::string_view text, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (values[i] == text) return static_cast<E>(i);
  throw ValueError("'" + std::string(text) + "' is not a valid " + std::string(name));
}
}  // namespace

// at() throws std::out_of_range for an effect cast from a number beyond the list.
std::string_view drop_effect_value(DropEffect effect) { return drop_effect_values.at(static_cast<std::size_t>(effect)); }
DropEffect drop_effect_from_value(std::string_view value) {
  return enum_from_text<DropEffect>(drop_effect_values, value, "DropEffect");
}
std::string_view effect_allowed_value(EffectAllowed effect) {
  return effect_allowed_values.at(static_cast<std::size_t>(effect));
}
EffectAllowed effect_allowed_from_value(std::string_view value) {
  return enum_from_text<EffectAllowed>(effect_allowed_values, value, "EffectAllowed");
}

}  // namespace domira
