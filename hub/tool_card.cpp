/*
 * Builds one tool's card out of nested Tk frames and labels, and recolours it as the pointer
 * enters and leaves. _build() creates the widgets and records in card_coloured_ the paths of those
 * that follow the card's background. The hover handlers colour the card's own frame, then walk the
 * widget tree and recolour just the recorded paths, so stripe, badge, divider and button keep
 * their colours. A tool marked as coming soon gets a notice in place of the launch button and no
 * hover handlers.
 */
#include "hub/tool_card.hpp"

#include "hub/constants.hpp"
#include "hub/themes.hpp"

namespace hub {
namespace {

// Appends the caller's options after the defaults. Tk applies options in order, so a repeated one
// such as "-bg" ends up with the caller's value.
tk::Options with(tk::Options base, const tk::Options& extra) {
  base.insert(base.end(), extra.begin(), extra.end());
  return base;
}

}  // namespace

ToolCard::ToolCard(const tk::Widget& parent, const ToolEntry& tool_entry, LaunchCallback cb,
                   const tk::Options& options)
    : tk::Widget(tk::Widget::create(
          parent, "frame",
          with({{"-bg", C.at("card")}, {"-highlightthickness", 1}, {"-highlightbackground", C.at("border")}},
               options))),
      tool(tool_entry),
      launch_cb(std::move(cb)),
      _coming(tool_entry.coming_soon) {
  // Runs before the handlers are bound, so card_coloured_ is filled by the time one of them can
  // fire. The handlers and the button's command capture `this`, so the card object must stay at
  // its address while they can be called.
  _build();
  if (!_coming) {
    bind("<Enter>", [this] { _on_enter(); });
    // Moving onto a widget inside the card is no leaving (Tk reports it as NotifyInferior).
    bind("<Leave>", {"%d"}, [this](const std::vector<std::string>& detail) {
      // Without this the highlight would flicker off whenever the pointer moved from the card's
      // bare frame onto a label or the button.
      if (!detail.empty() && detail[0] == "NotifyInferior") return;
      _on_leave();
    });
  }
}

void ToolCard::_build() {
  const std::string& colour = tool.color;
  child("frame", {{"-bg", colour}, {"-height", 3}}).pack({{"-fill", "x"}});
  tk::Widget body = child("frame", {{"-bg", C.at("card")}});
  body.pack({{"-fill", "both"}, {"-expand", true}, {"-padx", 18}, {"-pady", 14}});
  tk::Widget top = body.child("frame", {{"-bg", C.at("card")}});
  top.pack({{"-fill", "x"}});
  tk::Widget icon = top.child("label", {{"-text", tool.icon}, {"-font", font(EMOJI_FONT, 26)},
                                        {"-bg", C.at("card")}, {"-fg", colour}});
  icon.pack({{"-side", "left"}});
  // The blanks around the text widen the badge's coloured background beyond its small padding.
  top.child("label", {{"-text", "  " + tool.badge + "  "}, {"-font", font(UI_FONT, 8)},
                      {"-bg", C.at("tag_bg")}, {"-fg", colour}, {"-relief", "flat"},
                      {"-padx", 4}, {"-pady", 2}})
      .pack({{"-side", "right"}, {"-anchor", "n"}, {"-pady", 2}});
  tk::Widget name = body.child(
      "label", {{"-text", tool.name}, {"-font", font(UI_FONT, 13, "bold")}, {"-bg", C.at("card")},
                {"-fg", C.at(_coming ? "text_dim" : "text_bright")}, {"-anchor", "w"}});
  name.pack({{"-fill", "x"}, {"-pady", "8 6"}});
  body.child("frame", {{"-bg", C.at("border")}, {"-height", 1}})
      .pack({{"-fill", "x"}, {"-pady", "0 8"}});
  tk::Widget desc = body.child(
      "label", {{"-text", tool.desc}, {"-font", font(UI_FONT, 9)}, {"-bg", C.at("card")},
                {"-fg", C.at("text_dim")}, {"-justify", "left"}, {"-anchor", "nw"},
                {"-wraplength", 200}});
  desc.pack({{"-fill", "x"}, {"-expand", true}});
  if (_coming) {
    body.child("label", {{"-text", "🔧  正在开发中，敬请期待"}, {"-font", font(UI_FONT, 9)},
                         {"-bg", C.at("card")}, {"-fg", colour}, {"-anchor", "center"}})
        .pack({{"-fill", "x"}, {"-pady", "12 0"}, {"-ipady", 7}});
  } else {
    // -activebackground repeats the normal colour, so the button does not change to Tk's default
    // active colour under the pointer. _btn is set in this branch alone and stays empty for a
    // coming-soon card.
    _btn = body.child("button", {{"-text", "▶  启动工具"}, {"-font", font(UI_FONT, 10, "bold")},
                                 {"-bg", colour}, {"-fg", "white"}, {"-relief", "flat"},
                                 {"-cursor", "hand2"}, {"-padx", 14}, {"-pady", 7},
                                 {"-activebackground", colour}, {"-activeforeground", "white"},
                                 // No light ring around the button until it has the focus.
                                 {"-highlightbackground", colour}, {"-highlightcolor", C.at("text_bright")},
                                 {"-command", [this] { launch_cb(tool); }}});
    _btn->pack({{"-fill", "x"}, {"-pady", "12 0"}});
  }
  // A widget added above with the card's background must be listed here too, or it keeps the old
  // colour on hover. The coming-soon label can be left out because such a card has no hover
  // handlers.
  card_coloured_ = {body.path(), top.path(), icon.path(), name.path(), desc.path()};
}

void ToolCard::_on_enter() {
  try {
    // The card's own path is not in card_coloured_, so its frame is configured here and the
    // recursion starts at its children.
    configure({{"-bg", C.at("card_hover")}, {"-highlightbackground", tool.color}});
    for (const tk::Widget& c : children()) _set_bg_recursive(c, C.at("card_hover"));
  } catch (const tk::Error&) {
    // The card is being destroyed.
  }
}

void ToolCard::_on_leave() {
  try {
    // The colours are looked up in C again rather than restored from saved values, so they come
    // from the palette that is current when the pointer leaves.
    configure({{"-bg", C.at("card")}, {"-highlightbackground", C.at("border")}});
    for (const tk::Widget& c : children()) _set_bg_recursive(c, C.at("card"));
  } catch (const tk::Error&) {
  }
}

void ToolCard::_set_bg_recursive(const tk::Widget& widget, const std::string& color) {
  if (card_coloured_.count(widget.path())) {
    try {
      widget.configure({{"-bg", color}});
    } catch (const tk::Error&) {
      // A widget without a background option is passed over.
    }
  }
  // Descends even below widgets that were not recoloured. The nesting needs it: body holds top,
  // and top holds both the icon, which is recorded, and the badge, which is not.
  for (const tk::Widget& c : widget.children()) _set_bg_recursive(c, color);
}

}  // namespace hub
