// The main window: window settings, header, body, cards, footer, hover and theme switch.
#include <sstream>

#include "hub_fixture.hpp"
#include "hub/constants.hpp"
#include "hub/tool_registry.hpp"
#include "vorandel_settings.hpp"

using gui_test::pack_option;
using hub_test::bg;
using hub_test::gridded;
using hub_test::packed;
using hub_test::HubTest;

namespace {

// The parts of a card, by position in its layout.
struct CardParts {
  // The names follow what each position holds. `last` is the launch button on an available tool's
  // card and a plain label on a coming-soon card, so its class has to be known before button
  // options are read from it.
  tk::Widget strip, body, top, icon, badge, name, line, desc, last;
};

// Walks three levels of the widget tree. The card holds strip and body; the body holds top, name,
// line, desc and last (0 to 4); top holds icon and badge. The indexes are creation order, so a
// widget added to the card in the middle shifts every later part. With `at`, a missing child
// throws and ends the test instead of reading past the list.
CardParts parts(const hub::ToolCard& card) {
  auto c = card.children();
  auto b = c.at(1).children();
  auto t = b.at(0).children();
  return {c.at(0), c.at(1), b.at(0), t.at(0), t.at(1), b.at(1), b.at(2), b.at(3), b.at(4)};
}

}  // namespace

TEST_F(HubTest, MainWindowTitleGeometryAndMinimumSize) {
  hub::MainApp& a = make_app();
  EXPECT_EQ(a.root.title(), "Vorandel  v1.1.0");
  // The window is centred: (1280 - 1100) / 2 = 90 and (1024 - 850) / 2 = 87. Another screen size
  // in the test display changes both offsets.
  EXPECT_EQ(a.root.geometry(), "1100x850+90+87");  // screen 1280x1024
  EXPECT_EQ(a.root.wm("minsize"), "980 720");
  EXPECT_EQ(bg(a.root), "#F0F4FA");
  // Asks for less than the minimum on both axes. The size is read only after the pending geometry
  // work and events have been handled, otherwise winfo would still report the old size.
  a.root.geometry("500x400");
  a.root.update_idletasks();
  a.interp().update();
  EXPECT_GE(a.root.winfo_int("width"), 980);
  EXPECT_GE(a.root.winfo_int("height"), 720);
}

TEST_F(HubTest, HeaderBodyAndFooterInPackingOrderWithTheirTexts) {
  hub::MainApp& a = make_app();
  const hub::Palette& c = hub::C;
  auto top = packed(a.root);
  // An assertion rather than an expectation, because the next statement indexes six entries
  // without a bounds check.
  ASSERT_EQ(top.size(), 6u);
  tk::Widget header = top[0], accent_line = top[1], heading = top[2], grid = top[3],
             separator = top[4], footer = top[5];
  EXPECT_EQ(bg(header), c.at("panel"));
  EXPECT_EQ(bg(accent_line), c.at("accent"));
  EXPECT_EQ(accent_line.cget("-height"), "2");
  EXPECT_EQ(pack_option(heading, "-padx"), "30");
  EXPECT_EQ(pack_option(heading, "-pady"), "22 6");
  EXPECT_EQ(pack_option(grid, "-expand"), "1");
  EXPECT_EQ(pack_option(grid, "-pady"), "0 10");
  EXPECT_EQ(bg(separator), c.at("separator"));
  EXPECT_EQ(separator.cget("-height"), "1");
  // The footer comes last in packing order but is attached to the bottom edge, so its place on
  // screen does not follow from its index.
  EXPECT_EQ(pack_option(footer, "-side"), "bottom");

  // Header: icon and titles on the left; theme buttons and version on the right.
  auto left = header.children().at(0), right = header.children().at(1);
  EXPECT_EQ(pack_option(left, "-side"), "left");
  EXPECT_EQ(pack_option(right, "-side"), "right");
  auto icon = left.children().at(0);
  EXPECT_EQ(icon.cget("-text"), "🏗");
  EXPECT_EQ(icon.cget("-font"), "{Segoe UI Emoji} 28");
  auto titles = left.children().at(1).children();
  EXPECT_EQ(titles.at(0).cget("-text"), "Vorandel");
  EXPECT_EQ(titles.at(1).cget("-text"), "专业投标全流程辅助工具集");
  auto version_row = right.children().at(1).children();
  EXPECT_EQ(version_row.at(0).cget("-text"), "当前版本：");
  EXPECT_EQ(version_row.at(1).cget("-text"), "v1.1.0");
  EXPECT_EQ(version_row.at(1).cget("-fg"), c.at("accent"));

  // Body heading and hint.
  EXPECT_EQ(heading.children().at(0).cget("-text"), "功能模块");
  EXPECT_EQ(heading.children().at(1).cget("-text"),
            "— 点击卡片中的\"启动工具\"按钮，在独立窗口中打开对应功能");
  auto rows = grid.children();
  ASSERT_EQ(rows.size(), 2u);
  // Six registry entries fill two rows of three. Only children managed by grid are counted here,
  // so helper widgets placed otherwise would not show up.
  EXPECT_EQ(gridded(rows[0]).size(), 3u);
  EXPECT_EQ(gridded(rows[1]).size(), 3u);
  EXPECT_EQ(a.cards().at(0)->tool.name, hub::ToolRegistry.at(0).name);

  // Footer: notice on the left; contact block reading left to right.
  auto inner = footer.children().at(0);
  auto notice = inner.children().at(0);
  EXPECT_EQ(notice.cget("-text"),
            std::string(settings::FOOTER_NOTICE) + "  Vorandel  v1.1.0   |   专业投标辅助软件");
  auto contact = packed(inner.children().at(1));
  ASSERT_EQ(contact.size(), 5u);
  // The list is in packing order, and these labels are packed from the right edge. The website
  // link therefore comes first here although it is read last on screen.
  std::vector<std::string> right_to_left;
  for (auto& w : contact) right_to_left.push_back(w.cget("-text"));
  EXPECT_EQ(right_to_left, (std::vector<std::string>{"🌐  " + hub::WEBSITE, "官方网站：", "  |  ",
                                                      settings::CONTACT_TEXT, "联系方式："}));
  EXPECT_EQ(contact[0].cget("-font"), "{微软雅黑} 9 underline");
  EXPECT_EQ(pack_option(contact[0], "-padx"), "12 0");
}

TEST_F(HubTest, WebsiteLinkOpensTheSiteAndHighlightsUnderThePointer) {
  hub::MainApp& a = make_app();
  auto footer = packed(a.root).at(5);
  // The link is reached through the footer's inner frame and its second child, the contact block.
  // It is entry 0 there because it is packed first.
  tk::Widget link = packed(footer.children().at(0).children().at(1)).at(0);
  EXPECT_EQ(link.cget("-fg"), hub::C.at("accent"));
  gui_test::generate(link, "<Enter>");
  EXPECT_EQ(link.cget("-fg"), hub::C.at("text_bright"));
  gui_test::generate(link, "<Button-1>");
  // Comparing the whole list also shows that moving the pointer onto the link opened nothing and
  // that one click opened the site once.
  EXPECT_EQ(opened, std::vector<std::string>{hub::WEBSITE});
  gui_test::generate(link, "<Leave>");
  EXPECT_EQ(link.cget("-fg"), hub::C.at("accent"));
}

TEST_F(HubTest, CardColoursInEveryTheme) {
  hub::MainApp& a = make_app();
  for (const std::string& key : hub::THEME_ORDER) {
    SCOPED_TRACE(key);
    a._switch_theme(key);
    // The expected colours come from the theme table by key and not from the current palette
    // `hub::C`, so a switch that left the old palette in place would fail here.
    const hub::Palette& c = hub::THEMES.at(key);
    // The cards have to be fetched after the switch, which destroys and rebuilds the window's
    // content. References kept from the previous round would point at cards that are gone.
    for (const auto& card : a.cards()) {
      const hub::ToolEntry& t = card->tool;
      CardParts p = parts(*card);
      EXPECT_EQ(bg(*card), c.at("card"));
      EXPECT_EQ(card->cget("-highlightbackground"), c.at("border"));
      EXPECT_EQ(card->cget("-highlightthickness"), "1");
      EXPECT_EQ(bg(p.strip), t.color);
      EXPECT_EQ(p.strip.cget("-height"), "3");
      // These five parts share the card's own background. Strip, badge and line have colours of
      // their own and are checked separately.
      for (auto& w : {p.body, p.top, p.icon, p.name, p.desc}) EXPECT_EQ(bg(w), c.at("card"));
      EXPECT_EQ(p.icon.cget("-fg"), t.color);
      EXPECT_EQ(p.badge.cget("-text"), "  " + t.badge + "  ");
      EXPECT_EQ(bg(p.badge), c.at("tag_bg"));
      EXPECT_EQ(p.badge.cget("-fg"), t.color);
      EXPECT_EQ(p.name.cget("-fg"), c.at(t.coming_soon ? "text_dim" : "text_bright"));
      EXPECT_EQ(bg(p.line), c.at("border"));
      EXPECT_EQ(p.desc.cget("-wraplength"), "200");
      EXPECT_EQ(p.desc.cget("-fg"), c.at("text_dim"));
      if (!t.coming_soon) {
        ASSERT_TRUE(card->_btn.has_value());
        // Ties the positional lookup to the card's own record of its button, so the checks below
        // are known to read the widget that launches the tool.
        EXPECT_EQ(p.last, *card->_btn);
        EXPECT_EQ(p.last.cget("-text"), "▶  启动工具");
        EXPECT_EQ(bg(p.last), t.color);
        EXPECT_EQ(p.last.cget("-fg"), "white");
      }
    }
  }
}

TEST_F(HubTest, HoverHighlightsCardColouredPartsOnlyAndLeavingRestoresThem) {
  hub::MainApp& a = make_app();
  const hub::ToolCard& card = *a.cards().at(1);
  const hub::Palette& c = hub::C;
  CardParts p = parts(card);
  gui_test::generate(card, "<Enter>");
  EXPECT_EQ(bg(card), c.at("card_hover"));
  EXPECT_EQ(card.cget("-highlightbackground"), card.tool.color);
  // The same five parts that carry the card colour at rest must all change together; one left out
  // would show as a patch of the old colour on the highlighted card.
  for (auto& w : {p.body, p.top, p.icon, p.name, p.desc}) EXPECT_EQ(bg(w), c.at("card_hover"));
  // From here to the button text, the parts with fixed colours must look the same as without the
  // pointer.
  EXPECT_EQ(bg(p.strip), card.tool.color);
  EXPECT_EQ(bg(p.badge), c.at("tag_bg"));
  EXPECT_EQ(bg(p.line), c.at("border"));
  EXPECT_EQ(bg(p.last), card.tool.color);
  EXPECT_EQ(p.last.cget("-fg"), "white");

  // The pointer moving onto a widget inside the card does not leave the card.
  a.interp().call({"event", "generate", card.path(), "<Leave>", "-detail", "NotifyInferior"});
  a.interp().update();
  // X reports a Leave event on the card even when the pointer only enters a child, with the detail
  // NotifyInferior. Without a check of that detail, the highlight would go out whenever the
  // pointer reached the text or button.
  EXPECT_EQ(bg(card), c.at("card_hover"));

  gui_test::generate(card, "<Leave>");
  EXPECT_EQ(bg(card), c.at("card"));
  EXPECT_EQ(card.cget("-highlightbackground"), c.at("border"));
  for (auto& w : {p.body, p.top, p.icon, p.name, p.desc}) EXPECT_EQ(bg(w), c.at("card"));
  EXPECT_EQ(bg(p.badge), c.at("tag_bg"));
}

TEST_F(HubTest, ComingSoonCardHasNoButtonAndIgnoresThePointer) {
  hub::MainApp& a = make_app();
  const hub::ToolCard& card = *a.cards().at(5);
  ASSERT_TRUE(card.tool.coming_soon);
  EXPECT_FALSE(card._btn.has_value());
  CardParts p = parts(card);
  EXPECT_EQ(p.last.widget_class(), "Label");
  EXPECT_EQ(p.last.cget("-text"), "🔧  正在开发中，敬请期待");
  EXPECT_EQ(p.last.cget("-fg"), card.tool.color);
  EXPECT_EQ(pack_option(p.last, "-ipady"), "7");
  // Tk's bind with only a widget path lists the sequences bound to it, so an empty answer means
  // the card has no handlers of its own.
  EXPECT_EQ(a.interp().call({"bind", card.path()}), "");
  gui_test::generate(card, "<Enter>");
  EXPECT_EQ(bg(card), hub::C.at("card"));
}

TEST_F(HubTest, ThemeSwitchRebuildsWithTheNewActiveButtonAndKeepsToolWindows) {
  hub::MainApp& a = make_app();
  // This window is a child of the root just like the header and the cards, so a rebuild that
  // destroyed every child of the root would close the user's open tools as well.
  tk::Widget tool_window = tk::Widget::create(a.root, "toplevel");  // as an in-process tool opens
  // Looks the buttons up anew at each call. The switch destroys the buttons along with the header,
  // so a list taken before it must not be used afterwards.
  auto theme_buttons = [&] { return packed(packed(a.root).at(0).children().at(1).children().at(0)); };
  auto buttons = theme_buttons();
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(buttons[0].cget("-text"), "🌙 深色模式");
  EXPECT_EQ(buttons[1].cget("-text"), "☀️ 浅色模式");
  EXPECT_EQ(buttons[2].cget("-text"), "🌿 护眼模式");
  // Keeps a handle to the widget that is about to be replaced, so that its destruction can be
  // observed after the switch.
  tk::Widget old_header = packed(a.root).at(0);
  a.cards().at(0)->_on_enter();  // a highlighted card is rebuilt in its normal look

  buttons[0].call("invoke");  // dark
  a.interp().update();
  EXPECT_EQ(hub::current_theme_key, "dark");
  EXPECT_FALSE(old_header.exists());
  EXPECT_TRUE(tool_window.exists());
  EXPECT_EQ(bg(a.root), "#0A0F1E");
  EXPECT_EQ(a.root.title(), "Vorandel  v1.1.0");
  EXPECT_EQ(a.root.wm("minsize"), "980 720");
  EXPECT_EQ(packed(a.root).size(), 6u);
  // The resting card colour of the dark theme. The first card was highlighted just before the
  // switch, so a carried-over hover state would show here.
  EXPECT_EQ(bg(*a.cards().at(0)), "#151E30");
  buttons = theme_buttons();
  const hub::Palette& dark = hub::THEMES.at("dark");
  for (size_t i = 0; i < 3; ++i) {
    // Dark is the first of the three buttons, so after the switch only index 0 may have the bold
    // font and the accent background.
    bool active = i == 0;
    SCOPED_TRACE(i);
    EXPECT_EQ(buttons[i].cget("-font"), active ? "{微软雅黑} 8 bold" : "{微软雅黑} 8 normal");
    EXPECT_EQ(bg(buttons[i]), dark.at(active ? "accent" : "btn_bg"));
    EXPECT_EQ(buttons[i].cget("-fg"), dark.at(active ? "text_bright" : "text_dim"));
    EXPECT_EQ(buttons[i].cget("-activebackground"), dark.at("accent_dim"));
  }
  // The theme in use again: rebuilt with the same palette.
  old_header = packed(a.root).at(0);
  buttons[0].call("invoke");
  // No event loop turn lies between the press and this check, so the rebuild has to finish inside
  // the button's own command.
  EXPECT_FALSE(old_header.exists());
  EXPECT_EQ(hub::current_theme_key, "dark");
  EXPECT_EQ(bg(theme_buttons()[0]), dark.at("accent"));
}

// The cards of a row share its width equally, measured on screen, whatever their texts ask
// for; also at the smallest window size and with more entries in the second row.
TEST_F(HubTest, CardsOfARowHaveEqualWidthsOnScreen) {
  hub::MainAppOptions options;
  options.registry = hub::ToolRegistry;
  // A long badge in the first row and a long name in the second (index 4) make one card of each
  // row ask for more space than its neighbours. The seventh entry then gives the second row four
  // cards.
  options.registry.at(1).badge = "很长很长的标签文字";
  options.registry.at(4).name = "一个名字很长很长的工具";
  options.registry.push_back(hub::ToolRegistry.at(0));
  hub::MainApp& a = make_app(options);
  for (const char* size : {"1100x850", "980x720"}) {
    a.root.geometry(size);
    a.interp().update();
    // Child 3 in packing order is the card grid, between the heading and the separator line.
    auto rows = packed(a.root).at(3).children();
    for (const auto& row : rows) {
      std::vector<int> widths;
      for (const auto& card : gridded(row)) widths.push_back(card.winfo_int("width"));
      ASSERT_GE(widths.size(), 3u);
      // One pixel of difference is allowed, since a width rarely divides evenly: 1000 pixels over
      // three columns give 333, 333 and 334.
      for (int w : widths) EXPECT_LE(std::abs(w - widths.front()), 1) << size << " " << row.path();
      // Tk reports a width of 1 for a widget that has not been laid out. Such cards would all be
      // equal and pass the comparison above, so a plausible size is required too.
      EXPECT_GT(widths.front(), 100) << size;
    }
  }
}

// Every button of the main window has a focus ring of the theme: the colour around it until
// it has the focus, the theme's accent (or bright text on a card's coloured button) then.
TEST_F(HubTest, FocusRingsFollowTheTheme) {
  hub::MainApp& a = make_app();
  for (const std::string& key : hub::THEME_ORDER) {
    SCOPED_TRACE(key);
    a._switch_theme(key);
    const hub::Palette& c = hub::THEMES.at(key);
    for (const auto& b : packed(packed(a.root).at(0).children().at(1).children().at(0))) {
      EXPECT_EQ(b.cget("-highlightbackground"), c.at("panel"));
      EXPECT_EQ(b.cget("-highlightcolor"), c.at("accent"));
    }
    for (const auto& card : a.cards()) {
      // Coming-soon cards have no button and thus no focus ring to check.
      if (!card->_btn) continue;
      // The resting ring takes the colour of what surrounds it: the button's own colour here, the
      // header panel for the theme buttons above.
      EXPECT_EQ(card->_btn->cget("-highlightbackground"), card->tool.color);
      EXPECT_EQ(card->_btn->cget("-highlightcolor"), c.at("text_bright"));
    }
  }
}
