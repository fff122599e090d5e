#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <map>

#include "kit_fixture.hpp"

namespace domira {
namespace {

using namespace domira::testing;
namespace json = boost::json;
using boost::asio::awaitable;

std::unique_ptr<Event> event_of(json::object record) { return make_event(std::move(record)); }

// Throws on a wrong class instead of returning null, so the test fails at once with a message. The
// reference is valid only while the unique_ptr it came from lives.
template <class E>
E& as(const std::unique_ptr<Event>& event) {
  auto* typed = dynamic_cast<E*>(event.get());
  if (typed == nullptr) throw std::runtime_error("wrong event class");
  return *typed;
}

TEST(Event, IsMadeOnlyWithTheCreationFlag) {
  try {
    // Direct construction without the flag is refused; make_event puts the flag into the record
    // itself, as the wheel test below shows.
    Event plain(json::object{{"type", "click"}});
    FAIL() << "made without force_create";
  } catch (const TypeError& error) {
    EXPECT_STREQ(error.what(), "Cannot instantiate a browser Event");
  }
  // With the flag set even the unmapped type "x" is accepted, because the mapping is consulted by
  // make_event and not by the constructor.
  Event made(json::object{{"force_create", true}, {"type", "x"}, {"cancelable", false}});
  // The flag stays in the record and is not stripped after the check.
  EXPECT_EQ(made.record, (json::object{{"force_create", true}, {"type", "x"}, {"cancelable", false}}));
  EXPECT_EQ(made.type_(), "x");
  EXPECT_FALSE(made.cancelable());
}

// Every type a slot of the kit declares has a class, the one of its slot or one derived from it.
TEST(InterfaceMapping, HoldsATypeForEverySlot) {
  const std::map<std::string, std::string> expected = {
      {"click", "MouseEvent"},        {"dblclick", "MouseEvent"},     {"mousedown", "MouseEvent"},
      {"mouseup", "MouseEvent"},      {"contextmenu", "MouseEvent"},  {"mouseenter", "MouseEvent"},
      {"mouseleave", "MouseEvent"},   {"mousemove", "MouseEvent"},    {"mouseover", "MouseEvent"},
      {"mouseout", "MouseEvent"},     {"wheel", "WheelEvent"},        {"drag", "DragEvent"},
      {"dragend", "DragEvent"},       {"dragenter", "DragEvent"},     {"dragexit", "DragEvent"},
      {"dragleave", "DragEvent"},     {"dragover", "DragEvent"},      {"dragstart", "DragEvent"},
      {"drop", "DragEvent"},          {"keydown", "KeyboardEvent"},   {"keyup", "KeyboardEvent"},
      {"keypress", "KeyboardEvent"},  {"focusin", "FocusEvent"},      {"focusout", "FocusEvent"},
      {"paste", "ClipboardEvent"},    {"cut", "ClipboardEvent"},      {"copy", "ClipboardEvent"},
      {"input", "InputEvent"},        {"select", "UIEvent"},          {"resize", "UIEvent"},
      {"hashchange", "HashChangeEvent"}, {"pagehide", "Event"},       {"pageshow", "Event"},
      {"popstate", "Event"},          {"beforeunload", "Event"},      {"unload", "Event"},
      {"load", "Event"},              {"online", "Event"},            {"offline", "Event"},
      {"beforeprint", "Event"},       {"afterprint", "Event"},
  };
  std::map<std::string, std::string> actual;
  for (const auto& [type, cls] : interface_mapping()) actual[type] = cls->name;
  EXPECT_EQ(actual, expected);
  EXPECT_THROW(event_of({{"type", "no-such-type"}}), KeyError);

  // A handler on every slot of the kit runs for its type: the event is made as the slot's class.
  auto page = make<WebPage>();
  auto div = make<Div>(*page);
  std::vector<std::string> ran, expected_runs;
  auto check = [&](Base& node, auto& slot, std::string_view type) {
    using E = typename std::decay_t<decltype(slot)>::event_type_class;
    slot.set_handler([&ran, type](E&) { ran.emplace_back(type); });
    auto event = event_of({{"type", type}});
    testing::await_on_loop(node.run_event(type, *event));
    expected_runs.emplace_back(type);
  };
#define CHECK_SLOT(attr, type, cls) check(node, node.attr(), type);
  {
    Base& node = *div;
    DOMIRA_BASE_SLOTS(CHECK_SLOT)
  }
  {
    WebPage& node = *page;
    DOMIRA_PAGE_SLOTS(CHECK_SLOT)
  }
#undef CHECK_SLOT
  EXPECT_EQ(ran, expected_runs);
  EXPECT_EQ(ran.size(), 40u);
  instances().erase(page->identity());
}

TEST(EventClasses, RecordsBecomeTheirMappedClassWithInheritedAccessors) {
  // deltaMode is given as 1.0 because JSON numbers may arrive as doubles; it must still give the
  // enumerator with value 1.
  auto wheel = event_of({{"type", "wheel"}, {"deltaY", 120}, {"deltaMode", 1.0}, {"clientX", 7.5}, {"detail", 0},
                         {"altKey", true}});
  auto& w = as<WheelEvent>(wheel);
  EXPECT_EQ(w.delta_y(), 120);
  EXPECT_EQ(w.delta_mode(), DeltaMode::DOM_DELTA_LINE);
  // clientX is declared by an ancestor of WheelEvent and is read from the same record.
  EXPECT_EQ(w.client_x(), 7.5);  // as stored, fraction kept
  EXPECT_EQ(w.detail(), 0);
  EXPECT_TRUE(w.alt_key());
  // The record passed in had no such key, so it was added on the way through make_event.
  EXPECT_EQ(w.record.at("force_create"), json::value(true));

  auto drop = event_of({{"type", "drop"}, {"screenX", 3}, {"dropEffect", "none"}, {"effectAllowed", "copyMove"},
                        {"types", json::array{"text/plain"}}, {"files", json::object{{"0", json::object{}}}}});
  auto& d = as<DragEvent>(drop);
  EXPECT_EQ(d.screen_x(), 3);
  EXPECT_EQ(d.drop_effect(), DropEffect::NONE);
  EXPECT_EQ(d.effect_allowed(), EffectAllowed::COPY_MOVE);
  EXPECT_EQ(d.types(), std::vector<std::string>{"text/plain"});
  // An entry that is an object is given as its JSON text, hence "{}" for the empty one.
  EXPECT_EQ(d.files(), std::vector<std::string>{"{}"});  // the browser's file list, by position

  auto paste = event_of({{"type", "paste"}, {"text", "copied"}, {"images", json::array{}}});
  EXPECT_EQ(as<ClipboardEvent>(paste).text(), "copied");
  EXPECT_TRUE(as<ClipboardEvent>(paste).images().empty());

  auto hash = event_of({{"type", "hashchange"}, {"newURL", "http://h/#b"}, {"oldURL", "http://h/#a"}});
  EXPECT_EQ(as<HashChangeEvent>(hash).new_url(), "http://h/#b");
  EXPECT_EQ(as<HashChangeEvent>(hash).old_url(), "http://h/#a");

  auto key = event_of({{"type", "keydown"}, {"key", "a"}, {"code", "KeyA"}, {"repeat", false}, {"location", 3}});
  EXPECT_EQ(as<KeyboardEvent>(key).code(), "KeyA");
  EXPECT_EQ(as<KeyboardEvent>(key).location(), KeyLocation::DOM_KEY_LOCATION_NUMPAD);
}

// Conversions differ by accessor: a key location drops the fraction, while a mouse button must be
// a whole number.
TEST(EventClasses, EnumerationAccessorsConvertOrFail) {
  struct Case {
    const char* what;
    json::value stored;
    // Holds the enumerator's number when the conversion should succeed.
    std::optional<int> expected;  // nullopt: ValueError
  };
  // 2.9 is cut to 2 and accepted. 4 and -1 lie outside the enumeration, and the text "1" is not
  // parsed as a number.
  const Case locations[] = {{"1", 1, 1}, {"1.0", 1.0, 1}, {"2.9 cut", 2.9, 2}, {"4", 4, std::nullopt},
                            {"-1", -1, std::nullopt}, {"text", "1", std::nullopt}};
  for (const Case& c : locations) {
    auto event = event_of({{"type", "keyup"}, {"location", c.stored}});
    if (c.expected) {
      EXPECT_EQ(static_cast<int>(as<KeyboardEvent>(event).location()), *c.expected) << c.what;
    } else {
      EXPECT_THROW(as<KeyboardEvent>(event).location(), ValueError) << c.what;
    }
  }
  // 4.0 counts as 4, but 1.5 is refused and not cut to 1. A null is a ValueError here, not a
  // missing key.
  const Case buttons[] = {{"4", 4, 4}, {"0", 0, 0}, {"4.0", 4.0, 4}, {"5", 5, std::nullopt},
                          {"1.5", 1.5, std::nullopt}, {"null", nullptr, std::nullopt}};
  for (const Case& c : buttons) {
    auto event = event_of({{"type", "click"}, {"button", c.stored}});
    if (c.expected) {
      EXPECT_EQ(static_cast<int>(as<MouseEvent>(event).button()), *c.expected) << c.what;
    } else {
      EXPECT_THROW(as<MouseEvent>(event).button(), ValueError) << c.what;
    }
  }
  // One bad value does not spoil the event: it is still made, and effectAllowed stays readable.
  auto bad = event_of({{"type", "drop"}, {"dropEffect", "sideways"}, {"effectAllowed", "uninitialized"}});
  EXPECT_THROW(as<DragEvent>(bad).drop_effect(), ValueError);
  EXPECT_EQ(as<DragEvent>(bad).effect_allowed(), EffectAllowed::UNINITIALIZED);
}

TEST(EventClasses, ButtonsReadAListOrTheBrowsersBitMask) {
  using B = MouseButton;
  // List entries are button numbers, so 2 means the right button.
  auto listed = event_of({{"type", "click"}, {"buttons", json::array{0, 2}}});
  EXPECT_EQ(as<MouseEvent>(listed).buttons(), (std::vector<B>{B::MAIN_LEFT, B::SECONDARY_RIGHT}));
  // In a mask each bit stands for a button, and the bits are not in button number order: 21 is 1 +
  // 4 + 16, where the bit of value 4 is the middle button, although the right button has number 2.
  auto mask = event_of({{"type", "click"}, {"buttons", 1 + 4 + 16}});
  EXPECT_EQ(as<MouseEvent>(mask).buttons(),
            (std::vector<B>{B::MAIN_LEFT, B::AUXILIARY_WHEEL_MIDDLE, B::FOURTH_BROWSERFORWARD}));
  // As a mask, 0 means that nothing is pressed; it must not be read as button number 0, the left
  // one.
  auto none = event_of({{"type", "click"}, {"buttons", 0}});
  EXPECT_TRUE(as<MouseEvent>(none).buttons().empty());
  // List entries are checked one by one against the enumeration, and 7 is not in it.
  auto wrong = event_of({{"type", "click"}, {"buttons", json::array{7}}});
  EXPECT_THROW(as<MouseEvent>(wrong).buttons(), ValueError);
}

TEST(EventClasses, MissingKeysAndWrongKindsFail) {
  // The event is made although clientX is text and most keys are absent; the failures come from
  // the accessors.
  auto click = event_of({{"type", "click"}, {"clientX", "12"}});
  try {
    as<MouseEvent>(click).client_y();
    FAIL() << "no error";
  } catch (const KeyError& error) {
    // The message names the key as the browser spells it, not the accessor client_y.
    EXPECT_STREQ(error.what(), "clientY");
  }
  // A number stored as text is a TypeError, not parsed; a missing key, as in the next two checks,
  // is a KeyError.
  EXPECT_THROW(as<MouseEvent>(click).client_x(), TypeError);
  EXPECT_THROW(as<MouseEvent>(click).event_phase(), KeyError);
  EXPECT_THROW(as<MouseEvent>(click).timestamp(), KeyError);
}

TEST(EventClasses, CommonAccessors) {
  auto page = make<WebPage>();
  auto div = make<Div>(*page);
  // The form in which the browser refers to a node: "node-" followed by the object's identity.
  const std::string ref = "node-" + std::to_string(div->identity());
  auto event = event_of({{"type", "focusin"}, {"eventPhase", 2}, {"defaultPrevented", true}, {"timestamp", 1.5},
                         {"composedPath", json::array{ref, "window", nullptr}}, {"relatedTarget", nullptr}, {"target", ref}});
  auto& focus = as<FocusEvent>(event);
  EXPECT_EQ(focus.event_phase(), EventPhase::AT_TARGET);
  EXPECT_TRUE(focus.default_prevented());
  // The timestamp is in seconds, so 1.5 becomes 1500 milliseconds.
  EXPECT_EQ(focus.timestamp().time_since_epoch(), std::chrono::milliseconds(1500));
  // Entries that resolve to nothing become null and keep their place, so the path has as many
  // entries as the record.
  EXPECT_EQ(focus.composed_path(), (std::vector<std::shared_ptr<Base>>{div, nullptr, nullptr}));
  EXPECT_EQ(focus.related_target(), nullptr);
  EXPECT_EQ(focus.target(), div);
  // Changing the record changes the next answer, so the accessor reads it anew and keeps no
  // converted value.
  focus.record["eventPhase"] = 5;
  EXPECT_THROW(focus.event_phase(), ValueError);
}

TEST(NodeReference, ResolvesOnlyNodeDashDigitsOfRegisteredObjects) {
  auto page = make<WebPage>();
  auto div = make<Div>(*page);
  const std::string id = std::to_string(div->identity());
  EXPECT_EQ(resolve_node_reference(json::value("node-" + id)), div);
  // Pages resolve in the same way as components.
  EXPECT_EQ(resolve_node_reference(json::value("node-" + std::to_string(page->identity()))), page);
  // None of these may throw: an unregistered identity, other text, a missing prefix, trailing
  // characters, a sign, a number too large for an identity, and values that are not text all give
  // null.
  const json::value empty_cases[] = {json::value("node-" + std::to_string(div->identity() + 1000000)),
                                     json::value("window"),
                                     json::value("node-"),
                                     json::value(id),
                                     json::value("node-undefined"),
                                     json::value("node-" + id + "x"),
                                     json::value("node--1"),
                                     json::value("node-99999999999999999999999"),
                                     json::value(""),
                                     json::value(nullptr),
                                     json::value(div->identity())};
  for (const auto& value : empty_cases) EXPECT_EQ(resolve_node_reference(value), nullptr) << value;
}

// Suspends on a timer before it returns, so a handler using it shows that fire waits for the
// outcome. The value is taken by copy, because a coroutine's reference parameter could dangle
// after the suspension.
awaitable<json::value> delayed(json::value value) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  timer.expires_after(std::chrono::milliseconds(5));
  co_await timer.async_wait(boost::asio::use_awaitable);
  co_return value;
}

TEST(EventSlot, FireGivesTheHandlersOutcome) {
  auto page = make<WebPage>();
  auto div = make<Div>(*page);
  auto click = event_of({{"type", "click"}});
  auto& event = as<MouseEvent>(click);
  auto& slot = div->evt_mouse_click();

  EXPECT_EQ(slot.handler(), nullptr);
  // False means that nothing handled the event, which keeps it apart from the null of a handler
  // that ran and returned nothing.
  EXPECT_EQ(await_on_loop(slot.fire(event)), json::value(false)) << "no handler";

  MouseEvent* seen = nullptr;
  slot.set_handler([&](MouseEvent& e) { seen = &e; });
  EXPECT_TRUE(await_on_loop(slot.fire(event)).is_null()) << "a handler that gives nothing";
  // The handler gets the very event object that was fired, so its changes are visible to the
  // caller.
  EXPECT_EQ(seen, &event);

  slot.set_handler([](MouseEvent&) { return true; });
  EXPECT_EQ(await_on_loop(slot.fire(event)), json::value(true));
  // A handler may leave out the event parameter, and its result is converted to JSON.
  slot.set_handler([] { return std::string("text"); });
  EXPECT_EQ(await_on_loop(slot.fire(event)), json::value("text"));
  slot.set_handler([](MouseEvent&) { return delayed(true); });
  EXPECT_EQ(await_on_loop(slot.fire(event)), json::value(true)) << "awaited outcome";
  // The return type is written out to make this a coroutine without a value, which ends as null
  // like a plain void handler.
  slot.set_handler([]() -> awaitable<void> { co_return; });
  EXPECT_TRUE(await_on_loop(slot.fire(event)).is_null());
  // A handler's exception passes through fire to whoever awaits it and is not turned into a
  // result.
  slot.set_handler([](MouseEvent&) -> int { throw ValueError("handler failed"); });
  EXPECT_THROW(await_on_loop(slot.fire(event)), ValueError);
}

TEST(EventSlot, IsMadeOnFirstUseAndKeepsItsHandler) {
  auto page = make<WebPage>();
  auto div = make<Div>(*page);
  // A new node holds no slots; each is made when its accessor is first called.
  EXPECT_EQ(div->_slot_count(), 0u);
  auto& first = div->evt_mouse_click();
  first.set_handler([] {});
  auto& again = div->evt_mouse_click();
  // Later calls must return the same slot, or the handler set through the first reference would be
  // lost.
  EXPECT_EQ(&first, &again);
  EXPECT_NE(again.handler(), nullptr);
  EXPECT_EQ(again.attr_name(), "evt_mouse_click");
  EXPECT_EQ(again.event_type(), "click");
  EXPECT_EQ(&again.node(), div.get());
  EXPECT_EQ(div->_slot_count(), 1u);
  // Checked at compile time: assigning over a slot would swap its handler without going through
  // set_handler, which queues the listener commands.
  static_assert(!std::is_copy_assignable_v<EventSlot<MouseEvent>>, "a node's slot cannot be replaced");
}

TEST(EventSlot, SetAndUnsetKeepTheListenerSetsInStep) {
  auto page = make<WebPage>();
  auto a = make<Div>(*page);
  auto b = make<Div>(*page);
  clear_queue(*page);
  a->evt_key_up().set_handler([] {});
  a->evt_key_up().set_handler([] {});
  b->evt_key_up().set_handler([] {});
  // Setting a handler again queues the command again, so two calls on a and one on b give three
  // records.
  EXPECT_EQ(queued(*page), (json::array(3, command(nullptr, "add_event_listener", json::object{{"event_type", "keyup"}}))));
  clear_queue(*page);

  // The browser's listener is shared by the page's nodes, so it is withdrawn only when the last
  // one stops listening.
  a->evt_key_up().unset_handler();  // b still listens
  EXPECT_TRUE(queued(*page).empty());
  b->evt_key_up().unset_handler();
  a->evt_focus_in().unset_handler();  // never had a handler; nobody listens to its type
  // Unsetting a type nobody listens to still queues a removal, because what counts is that its set
  // is empty, not that it has just become so.
  EXPECT_EQ(queued(*page), (json::array{command(nullptr, "remove_event_listener", json::object{{"event_type", "keyup"}}),
                                        command(nullptr, "remove_event_listener", json::object{{"event_type", "focusin"}})}));
  EXPECT_EQ(a->evt_key_up().handler(), nullptr);
}

TEST(EventSlot, TriggerFiresWithoutQueueingAndTriggerFromBrowserQueues) {
  auto page = make<WebPage>();
  auto div = make<Div>(*page);
  auto click = event_of({{"type", "click"}});
  auto& event = as<MouseEvent>(click);
  await_on_loop(div->evt_mouse_click().trigger(event));  // no handler: nothing
  int calls = 0;
  div->evt_mouse_click().set_handler([&] {
    ++calls;
    return true;
  });
  clear_queue(*page);
  await_on_loop(div->evt_mouse_click().trigger(event));
  // trigger runs the handler here on the server and sends nothing to the browser.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(queued(*page).empty());

  div->evt_mouse_click().trigger_from_browser({{"bubbles", true}});
  // Without an argument the event data is sent as an empty object.
  page->evt_resize().trigger_from_browser();
  // trigger_from_browser only queues a command, so the handler has not run again.
  EXPECT_EQ(calls, 1);
  // Here the page is addressed by its own identity, unlike its tree commands, whose component
  // field is null.
  EXPECT_EQ(queued(*page),
            (json::array{command(id_of(*div), "trigger_event",
                                 json::object{{"type", "click"}, {"event", json::object{{"bubbles", true}}}}),
                         command(id_of(*page), "trigger_event",
                                 json::object{{"type", "resize"}, {"event", json::object{}}})}));
}

TEST(RunEvent, FiresTheSlotOfTheTypeOnPagesAndComponents) {
  auto page = make<WebPage>();
  auto div = make<Div>(*page);
  std::vector<std::string> calls;
  page->evt_mouse_click().set_handler([&] { calls.push_back("page click"); });
  page->evt_nav_url_hash_change().set_handler([&](HashChangeEvent& e) {
    calls.push_back("page hash " + e.new_url());
    return true;
  });
  div->evt_mouse_click().set_handler([&] { calls.push_back("div click"); });
  auto click = event_of({{"type", "click"}});
  auto hash = event_of({{"type", "hashchange"}, {"newURL", "#x"}});

  // The click on the page reaches the page's handler alone, as the list of calls at the end
  // confirms.
  EXPECT_TRUE(await_on_loop(page->run_event("click", *click)).is_null());
  EXPECT_EQ(await_on_loop(page->run_event("hashchange", *hash)), json::value(true));
  EXPECT_TRUE(await_on_loop(div->run_event("click", *click)).is_null());
  // A type without a slot and a slot without a handler both give false, so the caller need not
  // know which types a node has.
  EXPECT_EQ(await_on_loop(div->run_event("hashchange", *hash)), json::value(false)) << "no such slot";
  EXPECT_EQ(await_on_loop(div->run_event("keyup", *click)), json::value(false)) << "slot without handler";
  EXPECT_EQ(await_on_loop(div->run_event("nonsense", *click)), json::value(false));
  // The last three run_event calls added nothing, and the others ran in the order they were
  // awaited.
  EXPECT_EQ(calls, (std::vector<std::string>{"page click", "page hash #x", "div click"}));
}

TEST(RunEvent, AHandlerOfTheWrongEventClassFailsClearly) {
  auto page = make<WebPage>();
  auto key = event_of({{"type", "keyup"}});
  page->evt_mouse_click().set_handler([](MouseEvent&) {});
  // The slot is chosen by the type name passed in, not by the event's class, so the class has to
  // be checked before the handler gets a MouseEvent reference.
  EXPECT_THROW(await_on_loop(page->run_event("click", *key)), TypeError);
}

TEST(SlotDeclarations, AreInCodePointOrderWithTwentyEightOnNodesAndFortyOnPages) {
  auto page = make<WebPage>();
  auto div = make<Div>(*page);
  // Collects the names in the order in which the node reports its declarations, because that order
  // is what is tested.
  auto names = [](const Base& node) {
    std::vector<std::string_view> list;
    for (const SlotDeclaration* declaration : node._slot_declarations()) list.push_back(declaration->attr_name);
    return list;
  };
  const auto on_div = names(*div);
  const auto on_page = names(*page);
  // Declarations are complete from the start, although no slot has been used on either node.
  EXPECT_EQ(on_div.size(), 28u);
  EXPECT_EQ(on_page.size(), 40u);
  EXPECT_TRUE(std::is_sorted(on_div.begin(), on_div.end()));
  EXPECT_TRUE(std::is_sorted(on_page.begin(), on_page.end()));
  // The two ends are named as well, since a count and a sorted order alone would not show which
  // slots are there.
  EXPECT_EQ(on_div.front(), "evt_clipboard_copy");
  EXPECT_EQ(on_div.back(), "evt_mouse_wheel_scroll");
}

}  // namespace
}  // namespace domira
