// The component tree: one WebPage at the root of each page and Components below it, each
// standing for one element of the browser's document. Every operation that changes a page
// updates the tree at once and queues its commands (dispatcher.hpp); they go to the browser
// when the page reacts.
//
// Objects are made with domira::make<T>(...), which registers them in `instances` and
// queues their creation; the registry holds every component until its delete_() and every
// page until the server releases it (its socket closed, or its browser never came; see
// server/page_release.hpp). Pages and components are shared objects (std::shared_ptr); the
// tree links are plain pointers kept consistent by the tree itself.
#pragma once

#include "domira/loop_config.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "domira/config.hpp"
#include "domira/dispatcher.hpp"
#include "domira/event_slot.hpp"
#include "domira/events.hpp"
#include "domira/identity.hpp"
#include "domira/identity_registry.hpp"
#include "domira/utils.hpp"

namespace domira {

class Base;
class WebPage;
class Component;

template <class T>
std::shared_ptr<T> _make_component(WebPage& page, Base* attach_to, boost::json::object options);

// Identity number -> page or component, for the whole process.
IdentityRegistry<std::shared_ptr<Base>>& instances();

// The slots of every page and component: attribute, browser type, event class.
#define DOMIRA_BASE_SLOTS(X)                                           \
  X(evt_mouse_click, "click", MouseEvent)                              \
  X(evt_mouse_double_click, "dblclick", MouseEvent)                    \
  X(evt_mouse_down, "mousedown", MouseEvent)                           \
  X(evt_mouse_up, "mouseup", MouseEvent)                               \
  X(evt_mouse_right_click_context_menu, "contextmenu", MouseEvent)     \
  X(evt_mouse_enter, "mouseenter", MouseEvent)                         \
  X(evt_mouse_leave, "mouseleave", MouseEvent)                         \
  X(evt_mouse_move, "mousemove", MouseEvent)                           \
  X(evt_mouse_over, "mouseover", MouseEvent)                           \
  X(evt_mouse_out, "mouseout", MouseEvent)                             \
  X(evt_mouse_text_select, "select", UIEvent)                          \
  X(evt_mouse_wheel_scroll, "wheel", WheelEvent)                       \
  X(evt_drag, "drag", DragEvent)                                       \
  X(evt_drag_end, "dragend", DragEvent)                                \
  X(evt_drag_enter, "dragenter", DragEvent)                            \
  X(evt_drag_start, "dragstart", DragEvent)                            \
  X(evt_drag_leave, "dragleave", DragEvent)                            \
  X(evt_drag_over, "dragover", DragEvent)                              \
  X(evt_drag_drop, "drop", DragEvent)                                  \
  X(evt_input, "input", InputEvent)                                    \
  X(evt_key_press, "keypress", KeyboardEvent)                          \
  X(evt_key_down, "keydown", KeyboardEvent)                            \
  X(evt_key_up, "keyup", KeyboardEvent)                                \
  X(evt_focus_in, "focusin", FocusEvent)                               \
  X(evt_focus_out_blur, "focusout", FocusEvent)                        \
  X(evt_clipboard_cut, "cut", ClipboardEvent)                          \
  X(evt_clipboard_copy, "copy", ClipboardEvent)                        \
  X(evt_clipboard_paste, "paste", ClipboardEvent)

// The slots of pages only.
#define DOMIRA_PAGE_SLOTS(X)                              \
  X(evt_nav_url_hash_change, "hashchange", HashChangeEvent) \
  X(evt_nav_page_hide, "pagehide", Event)                 \
  X(evt_nav_page_show, "pageshow", Event)                 \
  X(evt_nav_pop_state, "popstate", Event)                 \
  X(evt_before_unload, "beforeunload", Event)             \
  X(evt_unload, "unload", Event)                          \
  X(evt_load, "load", Event)                              \
  X(evt_online, "online", Event)                          \
  X(evt_offline, "offline", Event)                        \
  X(evt_print_before, "beforeprint", Event)               \
  X(evt_print_after, "afterprint", Event)                 \
  X(evt_resize, "resize", Event)

#define DOMIRA_DECLARE_SLOT_ACCESSOR(attr, type, cls) EventSlot<cls>& attr();

// The common base of pages and components.
class Base : public std::enable_shared_from_this<Base> {
 public:
  virtual ~Base();
  Base(const Base&) = delete;
  Base& operator=(const Base&) = delete;

  Identity identity() const { return identity_; }
  // The page the object belongs to (a page's page is itself).
  WebPage& page() const { return *page_; }
  // A page's parent is itself; a component's is the node it was last inserted into, or null.
  std::shared_ptr<Base> parent() const;
  // A snapshot of the child list, first child first.
  std::vector<std::shared_ptr<Component>> children() const;
  std::size_t child_count() const { return children_.size(); }
  // The keys the page's browser last reported as held down.
  const std::set<KEY>& pressed_keys() const;

  // Moves `child` here at `position` (none: append; negative: counted from the end; past
  // the end: append), queueing "remove_child" from its old parent first, then
  // "insert_child". A child of another page, this node itself or one of its ancestors is
  // refused with ValueError and nothing changes.
  Base& insert_child(Component& child, std::optional<std::int64_t> position = std::nullopt);
  // Takes `child` out; ValueError (nothing queued) when it is not a child of this node.
  Base& remove_child(Component& child);
  // Replaces the element's content by `inner_html`, which the browser reads as markup: text
  // from users belongs in replace_inner_text. ValueError "Can not replace the inner html of a
  // component with managed children" when the node has children.
  Base& replace_inner_html(std::string_view inner_html);
  // Replaces the element's content by one text node holding `text` as it is (no markup is
  // read from it). ValueError like replace_inner_html when the node has children.
  Base& replace_inner_text(std::string_view text);
  // Runs `script` in the page; the callback receives the value of its evaluation.
  void run_javascript(std::string_view script, Callback callback = {});
  // Sends the page's queued commands (see domira::react).
  void react();

  virtual void delete_() = 0;

  // Fires the slot of this node for `event_type` (the first, in code-point order of slot
  // names) and gives the handler's outcome, or false when there is none.
  boost::asio::awaitable<boost::json::value> run_event(std::string_view event_type, Event& event);

  DOMIRA_BASE_SLOTS(DOMIRA_DECLARE_SLOT_ACCESSOR)

  // The slot declarations of this node's class, in code-point order of attribute names.
  virtual std::span<const SlotDeclaration* const> _slot_declarations() const;
  // This node's slot for a declaration, made on first use.
  SlotBase& _slot(const SlotDeclaration& declaration);
  // The slots made so far (slots are made only when reached).
  std::size_t _slot_count() const { return slots_.size(); }
  // Drops every slot with its handler, releasing what the handlers hold (a handler that
  // captures its own page would otherwise keep it for ever). Used when a page is released.
  void _drop_slots() { slots_.clear(); }

 protected:
  Base();

  Identity identity_;
  WebPage* page_ = nullptr;
  Base* parent_ = nullptr;
  std::vector<Component*> children_;
  std::vector<std::unique_ptr<SlotBase>> slots_;

  friend class Component;
  friend class WebPage;
  template <class T>
  friend std::shared_ptr<T> _make_component(WebPage&, Base*, boost::json::object);
};

// The page template's texts, taken from the page class when the page is made.
struct PageTexts {
  std::string_view template_;
  std::string_view head_html;
  std::string_view body_html;
};

class WebPage : public Base {
 public:
  // A line break, seventeen lines and four spaces: 369 characters.
  static constexpr std::string_view template_ =
      "\n"
      "    <!DOCTYPE html>\n"
      "    <html lang=\"en\">\n"
      "    <head>\n"
      "        <title></title>\n"
      "        <link rel=\"shortcut icon\" href='/static/favicon2.png'>\n"
      "        <style>\n"
      "            %all-component-styles%\n"
      "        </style>\n"
      "        %head-html%\n"
      "    </head>\n"
      "    <body>\n"
      "    %body-html%\n"
      "    <script type=\"text/javascript\">\n"
      "        %dispatcher-js%\n"
      "    </script>\n"
      "    </body>\n"
      "    </html>\n"
      "    ";
  static constexpr std::string_view head_html = "";
  static constexpr std::string_view body_html = "";

  WebPage();

  // Replaced as a whole by the socket endpoint for every message from the browser.
  std::set<KEY> browser_keystate;

  // Identity numbers of the page's components that are not deleted.
  const IdentitySet& all_component_ids() const { return all_component_ids_; }

  // The page's markup: the template with the styles of every component class and the page
  // class's head and body markup; "%dispatcher-js%" is left for the page service.
  std::string get_html() const;
  // The same text without a copy; valid until the next page's markup is asked for.
  const std::string& _html_text() const;
  std::string _build_html(const PageTexts& texts) const;

  // Deletes every component of the page; the page stays registered.
  void delete_() override;

  DOMIRA_PAGE_SLOTS(DOMIRA_DECLARE_SLOT_ACCESSOR)

  std::span<const SlotDeclaration* const> _slot_declarations() const override;

  // Set by make<T>() from T's class-level texts.
  const PageTexts* _texts = nullptr;
  // Set when the server releases the page: its browser is gone, commands for it are dropped.
  bool _released = false;
  // The waiting callbacks of the page's session, bounded together (set by the endpoint when
  // the page binds its socket; nothing: unbounded).
  std::shared_ptr<CallbackBudget> _callback_budget;

 private:
  IdentitySet all_component_ids_;
  friend class Component;
  template <class T>
  friend std::shared_ptr<T> _make_component(WebPage&, Base*, boost::json::object);
};

class Component : public Base {
 public:
  static constexpr std::string_view html_tag = "";
  static constexpr std::string_view css = "";

  // Trim every name, drop the empty ones and queue the rest in order (repeats included);
  // nothing is queued when no name is left.
  template <class... Names>
  Component& add_css_classes(const Names&... names) {
    return add_css_classes(std::span<const std::string_view>({std::string_view(names)...}));
  }
  Component& add_css_classes(std::span<const std::string_view> names);
  template <class... Names>
  Component& remove_css_classes(const Names&... names) {
    return remove_css_classes(std::span<const std::string_view>({std::string_view(names)...}));
  }
  Component& remove_css_classes(std::span<const std::string_view> names);
  // Removes `name` when the set holds it exactly as given, adds it otherwise.
  Component& toggle_css_class(std::string_view name);
  // A snapshot of the class-name set, in no particular order.
  std::vector<std::string> css_classes() const { return css_classes_; }

  // Unregisters the component's listeners, queues "delete_component" and leaves `instances`.
  // It also leaves its parent's child list, its children become parentless, and its
  // handlers are dropped (so closures they hold are released). A second call does nothing.
  void delete_() override;

  Component();

 private:
  Component& _change_css_classes(std::span<const std::string_view> names, bool add);
  friend class WebPage;
  std::vector<std::string> css_classes_;  // a small set: names are unique
};

template <class T>
std::shared_ptr<T> _make_component(WebPage& page, Base* attach_to, boost::json::object options);

// A new page of class T (WebPage or derived). Queues nothing.
template <std::derived_from<WebPage> T = WebPage>
std::shared_ptr<T> make() {
  static const PageTexts texts{T::template_, T::head_html, T::body_html};
  auto page = std::make_shared<T>();
  page->_texts = &texts;
  instances().emplace(page->identity(), page);
  return page;
}

// A new component of class T on `page`: registered, "create_component" queued with T's
// html_tag and the options; appended to `attach_to` when given.
template <std::derived_from<Component> T>
std::shared_ptr<T> make(WebPage& page, boost::json::object options = {}) {
  return _make_component<T>(page, nullptr, std::move(options));
}
template <std::derived_from<Component> T>
std::shared_ptr<T> make(WebPage& page, Base& attach_to, boost::json::object options = {}) {
  return _make_component<T>(page, &attach_to, std::move(options));
}

// Queues "create_component" for a new component with its tag and options.
void _queue_create_component(WebPage& page, const Component& component, std::string_view html_tag,
                             const boost::json::object& options);

template <class T>
std::shared_ptr<T> _make_component(WebPage& page, Base* attach_to, boost::json::object options) {
  auto component = std::make_shared<T>();
  instances().emplace(component->identity(), component);
  component->page_ = &page;
  page.all_component_ids_.insert(component->identity());
  _queue_create_component(page, *component, T::html_tag, options);
  if (attach_to != nullptr) attach_to->insert_child(*component);
  return component;
}

// Registers a component class with its direct bases at start-up, so that its style sheet
// reaches every page: DOMIRA_COMPONENT(Button, Component).
template <class T, class... Bases>
const ClassInfo& register_component(std::string name) {
  return register_class<T, Bases...>(std::move(name), std::string(T::css));
}

}  // namespace domira

#define DOMIRA_COMPONENT(Class, ...)                                          \
  [[maybe_unused]] static const ::domira::ClassInfo& domira_component_##Class = \
      ::domira::register_component<Class, __VA_ARGS__>(#Class)
