#include "domira/dispatcher.hpp"

#include <boost/json/monotonic_resource.hpp>

#include <charconv>
#include <unordered_set>

#include "domira/async_utils/later.hpp"
#include "domira/dom.hpp"
#include "domira/errors.hpp"
#include "domira/json_text.hpp"

namespace domira {

Socket::Socket() : identity_(next_identity()) {}
Socket::~Socket() = default;

std::string Socket::describe() const { return "<Socket " + std::to_string(identity_) + ">"; }

boost::json::object Command::to_json() const {
  boost::json::object record;
  record["component_id"] = component_id ? boost::json::value(*component_id) : boost::json::value(nullptr);
  record["action"] = action;
  record["data"] = data;
  record["callback_id"] = callback_id ? boost::json::value(*callback_id) : boost::json::value(nullptr);
  return record;
}

namespace {

template <class N>
void append_integer(std::string& out, N number) {
  char buffer[24];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, end);
}

}  // namespace

void append_frame_text(std::string& out, const std::vector<Command>& commands) {
  out.push_back('[');
  bool first = true;
  for (const Command& command : commands) {
    if (!first) out.push_back(',');
    first = false;
    out += "{\"component_id\":";
    if (command.component_id) append_integer(out, *command.component_id);
    else out += "null";
    out += ",\"action\":";
    append_json_string(out, command.action);
    out += ",\"data\":";
    append_json_text(out, command.data);
    out += ",\"callback_id\":";
    if (command.callback_id) append_integer(out, *command.callback_id);
    else out += "null";
    out.push_back('}');
  }
  out.push_back(']');
}

std::unordered_set<Identity>& ListenerSets::of(std::string_view event_type) {
  for (Entry& entry : entries_)
    if (entry.first == event_type) return entry.second;
  return entries_.emplace_back(std::string(event_type), std::unordered_set<Identity>{}).second;
}

const boost::json::storage_ptr& CommandQueue::storage() {
  if (!has_storage_) {
    storage_ = boost::json::make_shared_resource<boost::json::monotonic_resource>();
    has_storage_ = true;
  }
  return storage_;
}

void CommandQueue::reset() {
  clear();
  storage_ = {};
  has_storage_ = false;
}

namespace {

// Action names live as long as the process: the kit's own are literals, any other is kept
// once in this set.
std::string_view intern_action(std::string_view action) {
  static constexpr std::string_view known[] = {
      "create_component", "delete_component",   "insert_child",        "remove_child",
      "replace_inner_html", "get_inner_html",   "get_value",           "set_value",
      "run_javascript",   "add_css_classes",    "remove_css_classes",  "add_event_listener",
      "remove_event_listener", "trigger_event"};
  for (std::string_view name : known)
    if (name == action) return name;
  static std::unordered_set<std::string> others;
  return *others.emplace(action).first;
}

}  // namespace

DispatcherTables& dispatcher() {
  static DispatcherTables tables;
  return tables;
}

void dispatch(WebPage& page, std::string_view action, const Base* component, boost::json::value data,
              Callback callback) {
  DispatcherTables& tables = dispatcher();
  std::optional<std::int64_t> callback_id;
  if (callback) {
    callback_id = tables.next_callback_id++;
    tables.callbacks.emplace(*callback_id, std::move(callback));
  }
  std::optional<Identity> component_id;
  if (component != nullptr) component_id = component->identity();
  tables.to_dispatch[&page].push_back(Command{component_id, intern_action(action), std::move(data), callback_id});
}

void react(WebPage& page) {
  DispatcherTables& tables = dispatcher();
  auto queue = tables.to_dispatch.find(&page);
  if (queue == tables.to_dispatch.end() || queue->second.empty()) return;
  auto socket = tables.page_to_socket.find(&page);
  if (socket == tables.page_to_socket.end()) {
    throw KeyError("page " + std::to_string(page.identity()) + " has no socket");
  }
  require_running_loop();
  std::string frame;
  frame.reserve(queue->second.size() * 96);
  append_frame_text(frame, queue->second);
  queue->second.reset();
  later_await(
      [](std::shared_ptr<Socket> to, std::string text) -> boost::asio::awaitable<void> {
        co_await to->send_text(std::move(text));
      }(socket->second, std::move(frame)),
      0);
}

const boost::json::storage_ptr& command_storage(const WebPage& page) {
  return dispatcher().to_dispatch[&page].storage();
}

namespace {
boost::json::object event_type_data(const WebPage& page, std::string_view event_type) {
  boost::json::object data(command_storage(page));
  data.emplace("event_type", event_type);
  return data;
}
}  // namespace

void add_event_listener(WebPage& page, const Base& component, std::string_view event_type) {
  dispatcher().event_listeners[&page].of(event_type).insert(component.identity());
  dispatch(page, "add_event_listener", nullptr, event_type_data(page, event_type));
}

void remove_event_listener(WebPage& page, const Base& component, std::optional<std::string_view> event_type) {
  ListenerSets& sets = dispatcher().event_listeners[&page];
  auto remove_from = [&](std::string_view type) {
    auto& listeners = sets.of(type);
    listeners.erase(component.identity());
    if (listeners.empty()) {
      dispatch(page, "remove_event_listener", nullptr, event_type_data(page, type));
    }
  };
  if (event_type) {
    remove_from(*event_type);
    return;
  }
  // Types as first used for the page; `of` adds no entry for a type already known.
  for (std::size_t i = 0; i < sets.entries().size(); ++i) remove_from(sets.entries()[i].first);
}

}  // namespace domira
