#include "domira/dom.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "domira/components.hpp"
#include "domira/errors.hpp"
#include "domira/json_text.hpp"
#include "domira/prefetch.hpp"

namespace domira {

// The registry is a function-local static, so it is built on first use and can be reached from
// static initialisers in other source files.
IdentityRegistry<std::shared_ptr<Base>>& instances() {
  static IdentityRegistry<std::shared_ptr<Base>> registry;
  return registry;
}

namespace {

// The kit's component classes join the class registry before anything asks for them.
void register_kit_component_classes() {
  // The static's initialiser runs the lambda once, however often the function is called. Component
  // is registered before the two classes that name it as their base.
  static const bool registered = [] {
    register_component<Component>("Component");
    register_component<Div, Component>("Div");
    register_component<Input, Component>("Input");
    return true;
  }();
  (void)registered;
}
// Runs the registration during this file's static initialisation. _html_text calls the function as
// well, which covers markup asked for by an initialiser that runs earlier.
[[maybe_unused]] const bool kit_component_classes = (register_kit_component_classes(), true);

namespace slots {
// For evt_input this yields slots::evt_input{"evt_input", "input", &EventSlot<InputEvent>::make}.
// The make pointer also serves as the mark of the event class, which _slot compares.
#define DOMIRA_DEFINE_DECLARATION(attr, type, cls) \
  constexpr SlotDeclaration attr{#attr, type, &EventSlot<cls>::make};
DOMIRA_BASE_SLOTS(DOMIRA_DEFINE_DECLARATION)
DOMIRA_PAGE_SLOTS(DOMIRA_DEFINE_DECLARATION)
#undef DOMIRA_DEFINE_DECLARATION
}  // namespace slots

// run_event takes the first declaration with a matching event type, so this order decides which
// one wins if two attributes ever share a type.
std::vector<const SlotDeclaration*> sorted_declarations(std::vector<const SlotDeclaration*> list) {
  std::sort(list.begin(), list.end(),
            [](const SlotDeclaration* a, const SlotDeclaration* b) { return a->attr_name < b->attr_name; });
  return list;
}

// The trailing comma lets expansions stand side by side in one initialiser list, as
// page_declarations does with the base and page slots.
#define DOMIRA_DECLARATION_ADDRESS(attr, type, cls) &slots::attr,

// Built once and kept for the life of the process, so the spans handed out by _slot_declarations
// stay valid.
const std::vector<const SlotDeclaration*>& base_declarations() {
  static const auto list = sorted_declarations({DOMIRA_BASE_SLOTS(DOMIRA_DECLARATION_ADDRESS)});
  return list;
}

const std::vector<const SlotDeclaration*>& page_declarations() {
  static const auto list =
      sorted_declarations({DOMIRA_BASE_SLOTS(DOMIRA_DECLARATION_ADDRESS) DOMIRA_PAGE_SLOTS(DOMIRA_DECLARATION_ADDRESS)});
  return list;
}

#undef DOMIRA_DECLARATION_ADDRESS

// The JSON text of a command's data object, written into one reused buffer: the kit's own
// commands are queued as text without building JSON values first.
class DataText {
 public:
  // The buffer is shared by all DataText objects of a thread, and starting a new one overwrites
  // the text of the last. Build and queue one command's data before beginning another.
  DataText() : out_(scratch()) { out_.assign(1, '{'); }
  DataText& text(std::string_view key, std::string_view value) {
    append_json_string(name(key), value);
    return *this;
  }
  // The longest value, -9223372036854775808, takes 20 characters, so 24 always suffice and the
  // conversion error needs no check.
  DataText& number(std::string_view key, std::int64_t value) {
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    name(key).append(digits, end);
    return *this;
  }
  DataText& json(std::string_view key, const boost::json::value& value) {
    append_json_text(name(key), value);
    return *this;
  }
  DataText& json(std::string_view key, const boost::json::object& object) {
    append_json_text(name(key), object);
    return *this;
  }
  DataText& texts(std::string_view key, std::span<const std::string_view> values) {
    name(key).push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out_.push_back(',');
      append_json_string(out_, values[i]);
    }
    out_.push_back(']');
    return *this;
  }
  // Closes the object, so call it once and last. The view points into the shared buffer and holds
  // only until the next DataText on this thread.
  std::string_view done() {
    out_.push_back('}');
    return out_;
  }

 private:
  // Keys are the kit's own words, which need no escape.
  std::string& name(std::string_view key) {
    // The buffer starts as "{", so a size above 1 means that a field is already there:
    // {"child_id":7 is followed by ,"position":0 with its comma.
    if (out_.size() > 1) out_.push_back(',');
    append_json_plain_string(out_, key);
    out_.push_back(':');
    return out_;
  }
  static std::string& scratch() {
    thread_local std::string buffer;
    return buffer;
  }
  std::string& out_;
};

}  // namespace

// Slots

SlotBase::~SlotBase() = default;

// A fresh Handler object is made instead of assigning into the old one, so a run of the previous
// handler that is still suspended keeps its own closure.
void SlotBase::_set_handler(Handler handler) {
  handler_ = std::make_shared<const Handler>(std::move(handler));
  add_event_listener(node_->page(), *node_, event_type());
}

// The slot object itself stays in the node's list, so references to it remain usable and a handler
// can be set again.
void SlotBase::unset_handler() {
  handler_.reset();
  remove_event_listener(node_->page(), *node_, event_type());
}

// Gives false when no handler is set. Once the local handler copy is made, no member is read
// again, so a handler may delete its component, which destroys this slot, and the run still
// finishes. The caller must keep the event alive until the awaitable completes.
boost::asio::awaitable<boost::json::value> SlotBase::fire(Event& event) {
  if (!handler_) co_return boost::json::value(false);
  // Held for the whole run: the handler may replace or unset itself.
  std::shared_ptr<const Handler> handler = handler_;
  Outcome outcome = (*handler)(event);
  // A handler either returns its value directly or returns an awaitable that produces it; the
  // second kind is awaited here, with the local copy keeping its closure alive across suspensions.
  if (auto* pending = std::get_if<boost::asio::awaitable<boost::json::value>>(&outcome)) {
    co_return co_await std::move(*pending);
  }
  co_return std::move(std::get<boost::json::value>(outcome));
}

boost::asio::awaitable<void> SlotBase::trigger(Event& event) {
  if (handler_) co_await fire(event);
}

// No handler runs in this call. It only queues a command with the slot's event type and the given
// options.
void SlotBase::trigger_from_browser(boost::json::object options) {
  dispatch_text(node_->page(), "trigger_event", node_, DataText().text("type", event_type()).json("event", options).done());
}

// Base

Base::Base() : identity_(next_identity()) {}
Base::~Base() = default;

// A page's parent_ points to itself, so code that walks upwards must stop at a node that is its
// own parent as well as at null.
std::shared_ptr<Base> Base::parent() const {
  if (parent_ == nullptr) return nullptr;
  return parent_->shared_from_this();
}

// The returned pointers share ownership, so the listed components stay alive even if the caller
// changes the tree or deletes some of them while going through the list. The cast holds because
// children_ contains only components.
std::vector<std::shared_ptr<Component>> Base::children() const {
  std::vector<std::shared_ptr<Component>> list;
  list.reserve(children_.size());
  for (Component* child : children_) list.push_back(std::static_pointer_cast<Component>(child->shared_from_this()));
  return list;
}

const std::set<KEY>& Base::pressed_keys() const { return page_->browser_keystate; }

namespace {

// Gives null for the page itself, so tree commands on a page carry no component id and address the
// page as a whole.
const Base* component_field(const Base& node) { return &node == &node.page() ? nullptr : &node; }

}  // namespace

// Both checks come before any change, so a refused call leaves the tree and the queue as they
// were.
Base& Base::insert_child(Component& child, std::optional<std::int64_t> position) {
  if (&child.page() != page_) throw ValueError("Can not insert a component of another page");
  // Walks from this node to the root. The page is its own parent, so that link is turned into
  // null; without this the loop would never end.
  for (const Base* node = this; node != nullptr; node = node->parent_ == node ? nullptr : node->parent_) {
    if (node == &child) throw ValueError("Can not insert a component into itself or one of its descendants");
  }
  // Detaching comes before the count is taken, so positions refer to the list without the child.
  // Moving a to position 2 within [a, b, c] first leaves [b, c], n is 2, and the result is [b, c,
  // a].
  if (child.parent_ != nullptr) child.parent_->remove_child(child);
  child.parent_ = this;
  const auto n = static_cast<std::int64_t>(children_.size());
  std::int64_t at = position.value_or(n);
  // An empty list is handled apart because the wrap below divides by n.
  if (n == 0) {
    at = 0;
  } else if (at < 0) {
    // Negative positions wrap around. With three children, -1 gives ((-1 % 3) + 3) % 3 = 2, which
    // is before the last child and not after it; -3 gives 0 and -4 gives 2 again.
    at = ((at % n) + n) % n;
  }
  at = std::min(at, n);
  children_.insert(children_.begin() + at, &child);
  // The browser receives the resolved position, never a negative or oversized one, so both sides
  // insert at the same index.
  dispatch_text(*page_, "insert_child", component_field(*this),
                DataText().number("child_id", static_cast<std::int64_t>(child.identity())).number("position", at).done());
  return *this;
}

// The child is only detached: it stays registered and in the page's id set, and can be inserted
// again.
Base& Base::remove_child(Component& child) {
  auto found = std::find(children_.begin(), children_.end(), &child);
  if (found == children_.end()) {
    throw ValueError("component " + std::to_string(child.identity()) + " is not a child of " +
                     std::to_string(identity_));
  }
  children_.erase(found);
  child.parent_ = nullptr;
  dispatch_text(*page_, "remove_child", component_field(*this),
                DataText().number("child_id", static_cast<std::int64_t>(child.identity())).done());
  return *this;
}

// Managed children forbid this because new markup would replace their elements in the browser
// while the tree still listed them.
Base& Base::replace_inner_html(std::string_view inner_html) {
  if (!children_.empty()) throw ValueError("Can not replace the inner html of a component with managed children");
  dispatch_text(*page_, "replace_inner_html", component_field(*this), DataText().text("inner_html", inner_html).done());
  return *this;
}

Base& Base::replace_inner_text(std::string_view text) {
  if (!children_.empty()) throw ValueError("Can not replace the inner text of a component with managed children");
  dispatch_text(*page_, "replace_inner_text", component_field(*this), DataText().text("inner_text", text).done());
  return *this;
}

// The command names no component, so the script runs for the whole page whichever node it is
// called on.
void Base::run_javascript(std::string_view script, Callback callback) {
  dispatch_text(*page_, "run_javascript", nullptr, DataText().text("javascript", script).done(), std::move(callback));
}

// The qualified name is needed: a plain react would find this member, which hides the free
// function.
void Base::react() { domira::react(*page_); }

std::span<const SlotDeclaration* const> Base::_slot_declarations() const { return base_declarations(); }

// Slots are matched by event type, not by attribute name, so two declarations of one type share a
// slot and its handler.
SlotBase& Base::_slot(const SlotDeclaration& declaration) {
  for (auto& slot : slots_) {
    if (slot->event_type() != declaration.event_type) continue;
    // The accessors cast the result to EventSlot<cls> without a check of their own. Comparing make
    // pointers refuses a slot built for another event class before that cast could go wrong.
    if (slot->declaration().make != declaration.make) {
      throw TypeError(std::string(declaration.attr_name) + ": the slot of \"" + std::string(declaration.event_type) +
                      "\" takes another event class");
    }
    return *slot;
  }
  // The list holds owning pointers, so a returned slot keeps its address when the list grows; it
  // goes only when the slots are dropped.
  return *slots_.emplace_back(declaration.make(declaration, *this));
}

boost::asio::awaitable<boost::json::value> Base::run_event(std::string_view event_type, Event& event) {
  // Held while the handler runs: delivery may drop the last other reference meanwhile.
  auto self = shared_from_this();
  // Only declared types can match: "resize" is found on a page, while a component that declares
  // just the base slots answers false. A match creates the slot if needed, and a slot without a
  // handler answers false too.
  for (const SlotDeclaration* declaration : _slot_declarations()) {
    if (declaration->event_type == event_type) co_return co_await _slot(*declaration).fire(event);
  }
  co_return boost::json::value(false);
}

#define DOMIRA_DEFINE_SLOT_ACCESSOR(attr, type, cls) \
  EventSlot<cls>& Base::attr() { return static_cast<EventSlot<cls>&>(_slot(slots::attr)); }
DOMIRA_BASE_SLOTS(DOMIRA_DEFINE_SLOT_ACCESSOR)
#undef DOMIRA_DEFINE_SLOT_ACCESSOR

// WebPage

WebPage::WebPage() {
  // The self links let pages and components share the code in Base: page() works on both, and a
  // walk up the tree recognises the root by its own parent_.
  page_ = this;
  parent_ = this;
}

std::span<const SlotDeclaration* const> WebPage::_slot_declarations() const { return page_declarations(); }

#define DOMIRA_DEFINE_PAGE_SLOT_ACCESSOR(attr, type, cls) \
  EventSlot<cls>& WebPage::attr() { return static_cast<EventSlot<cls>&>(_slot(slots::attr)); }
DOMIRA_PAGE_SLOTS(DOMIRA_DEFINE_PAGE_SLOT_ACCESSOR)
#undef DOMIRA_DEFINE_PAGE_SLOT_ACCESSOR

namespace {

// The markup of the last page texts asked for. It depends only on the texts and on the
// registered classes, which are only ever added to, so the class count tells whether it is
// still current.
struct HtmlCache {
  std::string template_, head_html, body_html;
  std::size_t classes = 0;
  bool valid = false;
  std::string html;

  // Texts are compared by content, so different page classes with equal texts share the cached
  // markup.
  bool holds(const PageTexts& texts, std::size_t class_total) const {
    return valid && classes == class_total && template_ == texts.template_ && head_html == texts.head_html &&
           body_html == texts.body_html;
  }
};

}  // namespace

std::string WebPage::get_html() const { return _html_text(); }

// The reference points into the calling thread's single cache entry; a later call on that thread
// with other texts, or after more classes were registered, rewrites it.
const std::string& WebPage::_html_text() const {
  register_kit_component_classes();
  // A page not made through make<T> has no _texts. The names then resolve to WebPage's own
  // constants, even if the page's class redefines them.
  const PageTexts texts = _texts != nullptr ? *_texts : PageTexts{template_, head_html, body_html};
  thread_local HtmlCache cache;
  if (!cache.holds(texts, class_count())) {
    // Marked invalid before the rebuild and valid only after the last field is stored, so an
    // exception in between cannot leave a half-updated entry in use.
    cache.valid = false;
    cache.html = _build_html(texts);
    cache.template_ = texts.template_;
    cache.head_html = texts.head_html;
    cache.body_html = texts.body_html;
    cache.classes = class_count();
    cache.valid = true;
  }
  return cache.html;
}

std::string WebPage::_build_html(const PageTexts& texts) const {
  std::vector<std::string_view> styles;
  // Equal style sheets are written once. A class that declares no css of its own registers the one
  // it inherits, so it adds nothing further.
  auto add_style = [&](const ClassInfo* info) {
    if (info != nullptr && std::find(styles.begin(), styles.end(), info->css) == styles.end()) {
      styles.push_back(info->css);
    }
  };
  // Component's styles go first so that those of derived classes follow them in the document;
  // classes not derived from Component are filtered out below.
  add_style(find_class(typeid(Component)));
  const auto component_classes = get_all_subclasses<Component>();
  for (const ClassInfo* info : all_classes()) {
    if (component_classes.contains(info)) add_style(info);
  }
  std::string styles_text;
  for (std::size_t i = 0; i < styles.size(); ++i) {
    if (i > 0) styles_text.push_back('\n');
    styles_text.append(styles[i]);
  }
  return make_replacements(texts.template_, {{"%all-component-styles%", styles_text},
                                             {"%head-html%", texts.head_html},
                                             {"%body-html%", texts.body_html}});
}

void WebPage::delete_() {
  // The ids are copied because each component's delete_ erases its own from the set.
  const std::vector<Identity> ids(all_component_ids_.begin(), all_component_ids_.end());
  std::vector<Component*> components;
  components.reserve(ids.size());
  for (Identity id : ids) {
    if (const auto* found = instances().find(id)) components.push_back(static_cast<Component*>(found->get()));
  }
  // Deleting components reads each one, its child, slot and class lists, its slots and
  // their handlers: asked for one level of all the components at a time (see prefetch.hpp).
  for (const Component* component : components) prefetch_shared(component);
  for (const Component* component : components) {
    prefetch_line(component->children_.data());
    prefetch_line(component->slots_.data());
    prefetch_line(component->css_classes_.data());
  }
  for (const Component* component : components) {
    for (const auto& slot : component->slots_) prefetch_line(slot.get());
  }
  for (const Component* component : components) {
    for (const auto& slot : component->slots_) {
      if (const auto* handler = slot->handler()) prefetch_shared(handler, cache_line);
    }
  }
  // Every component goes: unlink the whole tree first, so that no delete searches a
  // sibling list. No code of the application runs here, so the pointers stay valid.
  for (Component* component : components) {
    component->children_.clear();
    component->parent_ = nullptr;
  }
  // The page is not among its own component ids, so its child list is cleared separately.
  children_.clear();
  // A component's delete_ may delete others: each is looked up again before its turn.
  for (Identity id : ids) {
    try {
      auto* found = instances().find(id);
      if (found == nullptr) continue;
      (*found)->delete_();
    } catch (...) {
      // A failing component does not stop the deletion of the others.
    }
  }
  all_component_ids_.clear();
}

// Lets the _make_component template in the header queue its command without seeing DataText. It is
// called before insert_child, so the browser creates the element before it is told to place it.
void _queue_create_component(WebPage& page, const Component& component, std::string_view html_tag,
                             const boost::json::object& options) {
  dispatch_text(page, "create_component", &component, DataText().text("html_tag", html_tag).json("options", options).done());
}

// Component

Component::Component() = default;

void Component::delete_() {
  // Erasing the id doubles as the guard: a second or nested call, for example from a closure
  // destroyed along with the slots, finds nothing to erase and returns. A component that was never
  // given a page returns here too.
  if (page_ == nullptr || page_->all_component_ids_.erase(identity_) == 0) return;
  auto self = shared_from_this();  // the registry may hold the last reference
  remove_event_listener(*page_, *this);
  dispatch_text(*page_, "delete_component", this, "null");
  // The browser removes the element with everything below it: the tree follows, without
  // commands of its own, so that positions stay in step with the document.
  if (parent_ != nullptr) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    parent_ = nullptr;
  }
  // The children become detached but stay registered until their own delete_ is called.
  for (Component* child : children_) child->parent_ = nullptr;
  children_.clear();
  // Handlers often hold the component itself; dropping them ends such cycles.
  slots_.clear();
  // Comes last; self still holds the object, so it is destroyed no earlier than the return from
  // this method.
  instances().erase(identity_);
}

namespace {
// Returns a view into the given text. For "  btn " the first kept index is 2 and the last is 4, so
// the length is 4 - 2 + 1 = 3.
std::string_view trimmed(std::string_view name) {
  constexpr std::string_view space = " \t\n\r\f\v";
  const auto first = name.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return name.substr(first, name.find_last_not_of(space) - first + 1);
}
}  // namespace

// The local set and the command differ on purpose: adding " a", "" and "a" to a set that already
// has a leaves the set unchanged, yet queues ["a", "a"].
Component& Component::_change_css_classes(std::span<const std::string_view> names, bool add) {
  std::vector<std::string_view> sent;
  sent.reserve(names.size());
  for (std::string_view name : names) {
    const std::string_view clean = trimmed(name);
    if (!clean.empty()) sent.push_back(clean);
  }
  if (sent.empty()) return *this;
  for (const std::string_view text : sent) {
    auto found = std::find(css_classes_.begin(), css_classes_.end(), text);
    if (add && found == css_classes_.end()) css_classes_.emplace_back(text);
    if (!add && found != css_classes_.end()) css_classes_.erase(found);
  }
  dispatch_text(*page_, add ? "add_css_classes" : "remove_css_classes", this,
                DataText().texts("class_names", sent).done());
  return *this;
}

Component& Component::add_css_classes(std::span<const std::string_view> names) {
  return _change_css_classes(names, true);
}

Component& Component::remove_css_classes(std::span<const std::string_view> names) {
  return _change_css_classes(names, false);
}

Component& Component::toggle_css_class(std::string_view name) {
  const bool present = std::find(css_classes_.begin(), css_classes_.end(), name) != css_classes_.end();
  // The array gives the span storage to point at. The explicit span selects the list overload; the
  // bare array would match the variadic template, which treats each argument as one name.
  const std::array<std::string_view, 1> one{name};
  return present ? remove_css_classes(std::span<const std::string_view>(one))
                 : add_css_classes(std::span<const std::string_view>(one));
}

// Input

void Input::get_value(Callback callback) { dispatch_text(page(), "get_value", this, "null", std::move(callback)); }

// Only queues the command and stores no value here; get_value asks the browser for the current
// one.
Input& Input::set_value(std::string_view value) {
  dispatch_text(page(), "set_value", this, DataText().text("value", value).done());
  return *this;
}

}  // namespace domira
