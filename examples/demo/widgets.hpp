#pragma once
// Small components of the demo, with their styles, and helpers that build common pieces.
#include "domira/components.hpp"
#include "domira/dom.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace demo {

class Button : public domira::Component {
public:
    static constexpr std::string_view html_tag = "button";
    static constexpr std::string_view css = R"(
button { font: inherit; margin: 4px; padding: 6px 14px; border: 1px solid #2f6fdf;
         border-radius: 6px; background: #eef3fd; cursor: pointer; }
button:hover { background: #dbe6fb; }
)";
};

class Box : public domira::Component {
public:
    static constexpr std::string_view html_tag = "div";
    static constexpr std::string_view css = R"(
body { font-family: sans-serif; margin: 24px; color: #222; }
.box { border: 2px solid #999; border-radius: 8px; padding: 12px; margin: 8px 0; }
.highlight { border-color: #e07b00; background: #fff4e5; }
.done { text-decoration: line-through; color: #888; }
.row { display: flex; align-items: center; gap: 8px; }
.note { color: #555; }
nav a { margin-right: 12px; }
)";
};

class Heading : public domira::Component {
public:
    static constexpr std::string_view html_tag = "h1";
};

class Text : public domira::Component {
public:
    static constexpr std::string_view html_tag = "p";
};

// A paragraph showing `text` as text (no markup is read from it), appended to `parent`.
std::shared_ptr<Text> add_text(domira::WebPage& page, domira::Base& parent, std::string_view text);
// Sets a component's content to `text`, as text.
void set_text(domira::Base& node, std::string_view text);
// A button labelled `label`, appended to `parent`.
std::shared_ptr<Button> add_button(domira::WebPage& page, domira::Base& parent, std::string_view label);
// The page's heading and the links to every demo page.
void add_header(domira::WebPage& page, std::string_view title);

}  // namespace demo
