/*
 * Checks the component tree on the server side together with the commands it queues for the
 * browser. A typical test builds a small tree, empties the queue so that the creation records are
 * out of the way, makes one change, and compares both the tree and the queued records. The records
 * are compared in order, because the browser's copy of the tree is built from them. Refused
 * operations must leave the tree and the queue alone. The last tests check the HTML a page is
 * served with, including the style sheets of the component classes.
 */
#include <gtest/gtest.h>

#include "kit_fixture.hpp"

namespace domira {
namespace {

using namespace domira::testing;
namespace json = boost::json;

// The tag differs from the component's class name, so the creation record shows that html_tag is
// what gets sent. The style sheet spans several lines so that GetHtml can see how continuation
// lines are indented.
struct Card : Component {
  static constexpr std::string_view html_tag = "section";
  static constexpr std::string_view css = ".card {\n    margin: 0;\n}";
};
// The GetHtml tests expect this class's styles in a page that holds no Card, so it is the class
// being known that counts, not an instance.
DOMIRA_COMPONENT(Card, Component);

// Inherits Card's style sheet: the same text appears once.
struct SmallCard : Card {};
DOMIRA_COMPONENT(SmallCard, Card);

// Has a style sheet of its own on a single line, which comes out in the page unchanged.
struct Styled : Div {
  static constexpr std::string_view css = ".styled { color: red; }";
};
DOMIRA_COMPONENT(Styled, Div);

// Two lines in each part, because the indentation is applied to every line: 8 spaces in the head
// and 4 in the body.
struct TitledPage : WebPage {
  static constexpr std::string_view head_html = "<meta a>\n<meta b>";
  static constexpr std::string_view body_html = "<h1>Title</h1>\n<p>text</p>";
};

// The page is the root and its own parent, so code that walks up through parent() has to stop at
// the page instead of waiting for null. It is registered in instances() but not listed among its
// own component ids, and it queues no creation.
TEST(Tree, ANewPageIsItsOwnPageAndParentAndQueuesNothing) {
  auto page = make<WebPage>();
  EXPECT_EQ(&page->page(), page.get());
  EXPECT_EQ(page->parent(), page);
  EXPECT_TRUE(page->children().empty());
  EXPECT_TRUE(page->browser_keystate.empty());
  EXPECT_TRUE(page->all_component_ids().empty());
  EXPECT_EQ(instances().at(page->identity()), page);
  EXPECT_TRUE(queued(*page).empty());
  EXPECT_LT(page->identity(), IDENTITY_LIMIT);
}

// Without a parent argument the component belongs to the page but hangs nowhere in the tree:
// parent() is null and no insert_child is queued. The JSON object passed to make arrives as the
// record's options, which are an empty object when none are given.
TEST(Tree, ANewComponentIsRegisteredAndQueuesItsCreation) {
  auto page = make<WebPage>();
  auto plain = make<Div>(*page);
  auto input = make<Input>(*page, json::object{{"is", "fancy-input"}});
  EXPECT_EQ(plain->parent(), nullptr);
  EXPECT_EQ(&plain->page(), page.get());
  EXPECT_TRUE(page->all_component_ids().contains(plain->identity()));
  EXPECT_EQ(instances().at(input->identity()), input);
  EXPECT_NE(plain->identity(), input->identity());
  EXPECT_EQ(queued(*page),
            (json::array{command(id_of(*plain), "create_component",
                                 json::object{{"html_tag", "div"}, {"options", json::object{}}}),
                         command(id_of(*input), "create_component",
                                 json::object{{"html_tag", "input"}, {"options", json::object{{"is", "fancy-input"}}}})}));
}

// The creation has to come first, since the insertion refers to the new component by its id. The
// position is 1 because `parent` already has one child.
TEST(Tree, AttachToAppendsAfterTheCreation) {
  auto page = make<WebPage>();
  auto parent = make<Div>(*page, *page);
  make<Div>(*page, *parent);
  clear_queue(*page);
  auto child = make<Card>(*page, *parent);
  EXPECT_EQ(queued(*page),
            (json::array{command(id_of(*child), "create_component",
                                 json::object{{"html_tag", "section"}, {"options", json::object{}}}),
                         command(id_of(*parent), "insert_child",
                                 json::object{{"child_id", id_of(*child)}, {"position", 1}})}));
  EXPECT_EQ(child->parent(), parent);
  EXPECT_EQ(parent->children().back(), child);
}

// A requested position is turned into a real index before it is sent, so the browser gets a number
// from 0 to the count of children.
TEST(Tree, InsertChildSettlesPositions) {
  struct Case {
    // No value means at the end.
    std::optional<std::int64_t> position;
    // The index expected in a parent that already has three children.
    std::int64_t with_three;
  };
  // With three children, 7 is cut down to 3, the end. Negative positions count from the end: -1
  // gives 3 - 1 = 2 and -3 gives 0. Those reaching past the start, -4 and -7, end up at 2, the
  // same place as -1, and not at 0.
  const Case cases[] = {{std::nullopt, 3}, {0, 0}, {1, 1}, {3, 3}, {7, 3}, {-1, 2}, {-3, 0}, {-4, 2}, {-7, 2}};
  for (const Case& c : cases) {
    auto page = make<WebPage>();
    auto parent = make<Div>(*page);
    std::vector<std::shared_ptr<Div>> kids;
    for (int i = 0; i < 3; ++i) kids.push_back(make<Div>(*page, *parent));
    auto empty_parent = make<Div>(*page);
    auto child = make<Div>(*page);
    // A second component for the empty parent: inserting `child` twice would move it and queue a
    // remove_child as well.
    auto lone = make<Div>(*page);
    clear_queue(*page);

    parent->insert_child(*child, c.position);
    empty_parent->insert_child(*lone, c.position);
    const auto records = queued(*page);
    ASSERT_EQ(records.size(), 2u);
    // 999 merely labels the case without a position in a failure message.
    EXPECT_EQ(records[0].at("data").at("position"), json::value(c.with_three)) << c.position.value_or(999);
    EXPECT_EQ(records[1].at("data").at("position"), json::value(0)) << "no children";
    // The tree must agree with the index that was sent, or later positions would mean different
    // places on the two sides.
    EXPECT_EQ(parent->children().at(static_cast<std::size_t>(c.with_three)), child);
  }
}

// A component has one parent at a time, so inserting it elsewhere queues a remove_child for the
// old parent before the insert_child for the new one.
TEST(Tree, MovingAChildRemovesItFromItsOldParentFirst) {
  auto page = make<WebPage>();
  auto first = make<Div>(*page, *page);
  auto second = make<Div>(*page, *page);
  auto a = make<Div>(*page, *first);
  auto b = make<Div>(*page, *first);
  clear_queue(*page);

  second->insert_child(*a);
  EXPECT_EQ(queued(*page),
            (json::array{command(id_of(*first), "remove_child", json::object{{"child_id", id_of(*a)}}),
                         command(id_of(*second), "insert_child", json::object{{"child_id", id_of(*a)}, {"position", 0}})}));
  clear_queue(*page);

  // Re-inserting into the same parent: taken out first, the position counts the others.
  first->insert_child(*b);
  // `b` is the one child left in `first`. It is taken out before the position is worked out, so it
  // goes back in at 0; counting it as its own sibling would give 1.
  EXPECT_EQ(queued(*page),
            (json::array{command(id_of(*first), "remove_child", json::object{{"child_id", id_of(*b)}}),
                         command(id_of(*first), "insert_child", json::object{{"child_id", id_of(*b)}, {"position", 0}})}));
  EXPECT_EQ(first->children(), std::vector<std::shared_ptr<Component>>{b});
  EXPECT_EQ(second->children(), std::vector<std::shared_ptr<Component>>{a});
  EXPECT_EQ(a->parent(), second);
}

// A null component_id stands for the page. run_javascript has it too, although it is called on a
// div, because the script is not bound to an element.
TEST(Tree, PageOperationsHaveAnEmptyComponentField) {
  auto page = make<WebPage>();
  auto div = make<Div>(*page);
  clear_queue(*page);
  // Taking the div out again leaves the page without children, which replace_inner_html on the
  // next line requires.
  page->insert_child(*div).remove_child(*div);
  page->replace_inner_html("<b>x</b>");
  div->run_javascript("1 + 1", [](std::optional<json::value>) {});
  const auto records = queued(*page);
  ASSERT_EQ(records.size(), 4u);
  for (const auto& record : records) EXPECT_TRUE(record.at("component_id").is_null()) << record;
  EXPECT_EQ(records[3].at("action"), "run_javascript");
  EXPECT_FALSE(records[3].at("callback_id").is_null());
}

// The check comes before anything is queued, so the browser is not told to remove an element that
// is not there.
TEST(Tree, RemoveChildOfANonChildFailsAndQueuesNothing) {
  auto page = make<WebPage>();
  auto parent = make<Div>(*page);
  auto stranger = make<Div>(*page);
  clear_queue(*page);
  EXPECT_THROW(parent->remove_child(*stranger), ValueError);
  EXPECT_TRUE(queued(*page).empty());
}

// Replacing the HTML would wipe out elements that the tree still lists as children, so it is
// allowed only while there are none. The first call shows the allowed case and that the component
// itself is returned for chaining.
TEST(Tree, ReplaceInnerHtmlIsRefusedWithChildren) {
  auto page = make<WebPage>();
  auto parent = make<Div>(*page);
  EXPECT_EQ(&parent->replace_inner_html("<i>ok</i>"), parent.get());
  make<Div>(*page, *parent);
  clear_queue(*page);
  try {
    parent->replace_inner_html("x");
    // Reached only if the call above did not throw.
    FAIL() << "no error";
  } catch (const ValueError& error) {
    EXPECT_STREQ(error.what(), "Can not replace the inner html of a component with managed children");
  }
  EXPECT_TRUE(queued(*page).empty());
}

// The text travels unescaped under its own action and key, inner_text, so markup in it is left for
// the browser to show as text. The rule about children is the same as for inner HTML.
TEST(Tree, ReplaceInnerTextSendsTheTextAsItIs) {
  auto page = make<WebPage>();
  auto box = make<Div>(*page);
  clear_queue(*page);
  const std::string text = "<img src=x onerror=alert(1)> & \"quoted\"";
  EXPECT_EQ(&box->replace_inner_text(text), box.get());
  page->replace_inner_text("page text");
  EXPECT_EQ(queued(*page), (json::array{command(id_of(*box), "replace_inner_text", {{"inner_text", text}}),
                                        command(nullptr, "replace_inner_text", {{"inner_text", "page text"}})}));
  make<Div>(*page, *box);
  clear_queue(*page);
  EXPECT_THROW(box->replace_inner_text("x"), ValueError);
  EXPECT_TRUE(queued(*page).empty());
}

// The chain is page, top, middle, bottom. Refused are a component inside itself, a component below
// its own child or grandchild, which would close a loop, and a component of another page, tried in
// both directions.
TEST(Tree, InsertionThatWouldCorruptTheTreeIsRefused) {
  auto page = make<WebPage>();
  auto top = make<Div>(*page, *page);
  auto middle = make<Div>(*page, *top);
  auto bottom = make<Div>(*page, *middle);
  auto other_page = make<WebPage>();
  auto foreign = make<Div>(*other_page);
  clear_queue(*page);

  EXPECT_THROW(top->insert_child(*top), ValueError);
  EXPECT_THROW(bottom->insert_child(*top), ValueError);
  EXPECT_THROW(middle->insert_child(*top), ValueError);
  EXPECT_THROW(page->insert_child(*foreign), ValueError);
  EXPECT_THROW(foreign->insert_child(*bottom), ValueError);
  EXPECT_TRUE(queued(*page).empty());
  EXPECT_EQ(queued_actions(*other_page), std::vector<std::string>{"create_component"});
  // The refusal comes before the component is taken from its old parent, so a failed insertion
  // does not leave it detached.
  EXPECT_EQ(top->parent(), page);
  EXPECT_EQ(bottom->parent(), middle);
}

// The record keeps order and repeats, " a ", "", "b", "a" becoming a, b, a, while the component's
// own list holds each name once.
TEST(CssClasses, AreTrimmedAndSentInOrderWithRepeats) {
  auto page = make<WebPage>();
  auto div = make<Div>(*page);
  clear_queue(*page);

  EXPECT_EQ(&div->add_css_classes(" a ", "", "b", "a"), div.get());
  auto set = div->css_classes();
  // Sorted because the test does not count on the order in which css_classes() gives the names.
  std::sort(set.begin(), set.end());
  EXPECT_EQ(set, (std::vector<std::string>{"a", "b"}));
  // With nothing left after trimming, no record is queued, so the comparison below finds two
  // records for three calls.
  EXPECT_EQ(&div->add_css_classes("", "  "), div.get());
  // "zz" was not set on the component but is still sent, trimmed: removal does not filter by what
  // the component holds.
  div->remove_css_classes("b", " zz ");
  EXPECT_EQ(div->css_classes(), std::vector<std::string>{"a"});
  EXPECT_EQ(queued(*page),
            (json::array{command(id_of(*div), "add_css_classes", json::object{{"class_names", json::array{"a", "b", "a"}}}),
                         command(id_of(*div), "remove_css_classes", json::object{{"class_names", json::array{"b", "zz"}}})}));
}

TEST(CssClasses, ToggleLooksUpTheUntrimmedName) {
  auto page = make<WebPage>();
  auto div = make<Div>(*page);
  div->add_css_classes("a");
  clear_queue(*page);
  div->toggle_css_class("a");   // present: removed
  div->toggle_css_class("a");   // absent: added
  // "a" is present again at this point, so a lookup by the trimmed name would have removed it.
  div->toggle_css_class(" a "); // never found as given: added under the trimmed name
  div->toggle_css_class("  ");  // blank: nothing
  EXPECT_EQ(queued(*page),
            (json::array{command(id_of(*div), "remove_css_classes", json::object{{"class_names", json::array{"a"}}}),
                         command(id_of(*div), "add_css_classes", json::object{{"class_names", json::array{"a"}}}),
                         command(id_of(*div), "add_css_classes", json::object{{"class_names", json::array{"a"}}})}));
}

// Reading a value needs an answer from the browser, so the record carries a callback id and no
// data. Setting one carries the value and no callback id.
TEST(InputValue, QueuesGetWithCallbackAndSet) {
  auto page = make<WebPage>();
  auto input = make<Input>(*page);
  clear_queue(*page);
  input->get_value([](std::optional<json::value>) {});
  EXPECT_EQ(&input->set_value("hello"), input.get());
  const auto records = queued(*page);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].at("action"), "get_value");
  EXPECT_TRUE(records[0].at("data").is_null());
  EXPECT_FALSE(records[0].at("callback_id").is_null());
  EXPECT_EQ(records[1], command(id_of(*input), "set_value", json::object{{"value", "hello"}}));
}

// The second delete_ finds the component already gone and queues nothing. The click listener is
// withdrawn before the element is deleted; the handler is set ahead of clear_queue so that its own
// registration record does not appear here.
TEST(Delete, AComponentIsDeletedOnce) {
  auto page = make<WebPage>();
  auto parent = make<Div>(*page, *page);
  auto div = make<Div>(*page, *parent);
  auto grandchild = make<Div>(*page, *div);
  div->evt_mouse_click().set_handler([] {});
  clear_queue(*page);

  div->delete_();
  div->delete_();
  EXPECT_EQ(queued(*page),
            (json::array{command(nullptr, "remove_event_listener", json::object{{"event_type", "click"}}),
                         command(id_of(*div), "delete_component")}));
  EXPECT_FALSE(instances().contains(div->identity()));
  EXPECT_FALSE(page->all_component_ids().contains(div->identity()));
  // The tree follows the browser, which removed the element with everything below it.
  EXPECT_TRUE(parent->children().empty());
  // Deleting a component detaches its children without deleting them: the grandchild has no parent
  // now but is still registered.
  EXPECT_EQ(grandchild->parent(), nullptr);
  EXPECT_TRUE(instances().contains(grandchild->identity()));
}

// The handler holds the div and the div holds the handler, a cycle that reference counting alone
// would not free. Deletion has to drop the handlers; the weak pointer shows whether the object
// really went away once the inner block ended.
TEST(Delete, ADeletedComponentReleasesHandlersThatHoldIt) {
  auto page = make<WebPage>();
  std::weak_ptr<Div> watch;
  {
    auto div = make<Div>(*page, *page);
    div->evt_mouse_click().set_handler([div](MouseEvent&) { div->add_css_classes("clicked"); });
    watch = div;
    div->delete_();
  }
  EXPECT_TRUE(watch.expired());
}

// `b` sits below `a`, and `c` was not inserted anywhere, so deleting just what hangs in the tree
// would miss `c`. Three delete_component records mean one for each, with none repeated for the
// nested one.
TEST(Delete, APageDeletesItsComponentsAndStaysRegistered) {
  auto page = make<WebPage>();
  auto a = make<Div>(*page, *page);
  auto b = make<Div>(*page, *a);
  auto c = make<Input>(*page);
  page->delete_();
  EXPECT_TRUE(instances().contains(page->identity()));
  for (const auto& gone : {std::static_pointer_cast<Component>(a), std::static_pointer_cast<Component>(b),
                           std::static_pointer_cast<Component>(c)}) {
    EXPECT_FALSE(instances().contains(gone->identity()));
  }
  EXPECT_TRUE(page->all_component_ids().empty());
  EXPECT_TRUE(page->children().empty());
  auto actions = queued_actions(*page);
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "delete_component"), 3);
}

// The second check compares addresses: the component hands out the page's own set, so a later
// change to the page's keys is seen through it without copying.
TEST(PressedKeys, AreThePagesKeystate) {
  auto page = make<WebPage>();
  auto div = make<Div>(*page);
  page->browser_keystate = {KEY::ShiftLeft, KEY::A};
  EXPECT_EQ(div->pressed_keys(), (std::set<KEY>{KEY::A, KEY::ShiftLeft}));
  EXPECT_EQ(&div->pressed_keys(), &page->pressed_keys());
}

// The size pins the template's text, so an accidental edit shows even where no check below looks.
// The placeholder for the dispatcher script is expected to be still there, while the one for the
// styles must be filled.
TEST(GetHtml, FillsTheTemplateWithStylesHeadAndBody) {
  EXPECT_EQ(WebPage::template_.size(), 369u);
  auto page = make<TitledPage>();
  const std::string html = page->get_html();
  // Every component class's style sheet, each distinct text once, continuation lines
  // indented by 12.
  const std::string card = ".card {\n                margin: 0;\n            }";
  ASSERT_NE(html.find(card), std::string::npos) << html;
  // First and last occurrence are the same, so the text appears once although SmallCard inherits
  // it from Card.
  EXPECT_EQ(html.find(card), html.rfind(card));
  EXPECT_NE(html.find(".styled { color: red; }"), std::string::npos);
  EXPECT_NE(html.find("        <meta a>\n        <meta b>\n    </head>"), std::string::npos);
  EXPECT_NE(html.find("    <body>\n    <h1>Title</h1>\n    <p>text</p>\n"), std::string::npos);
  EXPECT_NE(html.find("        %dispatcher-js%\n"), std::string::npos);
  EXPECT_NE(html.find("<link rel=\"shortcut icon\" href='/static/favicon2.png'>"), std::string::npos);
  EXPECT_EQ(html.find("%all-component-styles%"), std::string::npos);
}

// The styles are collected at each get_html call: the same page, made before the class was
// registered, shows the new style sheet the second time.
TEST(GetHtml, AComponentClassRegisteredLaterAddsItsStyles) {
  auto page = make<WebPage>();
  const std::string before = page->get_html();
  struct LateClass {};
  register_class(typeid(LateClass), "LateClass", {typeid(Component)}, ".late-class { top: 0; }");
  EXPECT_EQ(before.find(".late-class"), std::string::npos);
  EXPECT_NE(page->get_html().find(".late-class { top: 0; }"), std::string::npos);
}

// An empty part replaces its placeholder with nothing and leaves the spaces before it, 8 in the
// head and 4 in the body.
TEST(GetHtml, EmptyPartsLeaveTheirLinesIndentation) {
  const std::string html = make<WebPage>()->get_html();
  EXPECT_NE(html.find("\n        \n    </head>"), std::string::npos) << "empty head html";
  EXPECT_NE(html.find("<body>\n    \n    <script"), std::string::npos) << "empty body html";
  EXPECT_NE(html.find("%dispatcher-js%"), std::string::npos);
}

}  // namespace
}  // namespace domira
