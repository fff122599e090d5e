// Runs in a process of its own: application event classes change the process-wide mapping.
#include <gtest/gtest.h>

#include "kit_fixture.hpp"

namespace domira {
namespace {

struct TapEvent : MouseEvent {
  static constexpr std::array<std::string_view, 2> interface_for{"click", "tap"};
  using MouseEvent::MouseEvent;
};
DOMIRA_EVENT(TapEvent, MouseEvent);

// Declares no set of its own: takes its ancestor's types over.
struct LoggedKey : KeyboardEvent {
  using KeyboardEvent::KeyboardEvent;
};
DOMIRA_EVENT(LoggedKey, KeyboardEvent);

// Declares the empty set: registers nothing.
struct QuietHash : HashChangeEvent {
  static constexpr std::array<std::string_view, 0> interface_for{};
  using HashChangeEvent::HashChangeEvent;
};
DOMIRA_EVENT(QuietHash, HashChangeEvent);

TEST(EventRegistration, ApplicationClassesComeAfterTheKitsAndTakeTypesOver) {
  const auto& mapping = interface_mapping();
  auto class_of = [&](const char* type) { return std::string(mapping.at(type)->name); };
  EXPECT_EQ(mapping.size(), 42u);  // the kit's 41 and "tap"
  EXPECT_EQ(class_of("click"), "TapEvent");
  EXPECT_EQ(class_of("tap"), "TapEvent");
  EXPECT_EQ(class_of("dblclick"), "MouseEvent");
  EXPECT_EQ(class_of("keydown"), "LoggedKey");
  EXPECT_EQ(class_of("keyup"), "LoggedKey");
  EXPECT_EQ(class_of("hashchange"), "HashChangeEvent");
}

TEST(EventRegistration, ASlotOfTheBaseClassReceivesTheDerivedEvent) {
  auto page = make<WebPage>();
  auto div = make<Div>(*page);
  std::string seen;
  div->evt_mouse_click().set_handler([&](MouseEvent& event) { seen = typeid(event).name(); });
  auto click = make_event({{"type", "click"}});
  EXPECT_NE(dynamic_cast<TapEvent*>(click.get()), nullptr);
  testing::await_on_loop(div->run_event("click", *click));
  EXPECT_EQ(seen, typeid(TapEvent).name());
}

}  // namespace
}  // namespace domira
