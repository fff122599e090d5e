/*
 * Makes the small pieces the demo pages are built from. The add_ helpers create a component under
 * a parent and fill it through set_text, which escapes its input; the navigation links are the
 * exception and go in as fixed markup.
 */
#include "widgets.hpp"

namespace demo {

DOMIRA_COMPONENT(Button, domira::Component);
DOMIRA_COMPONENT(Box, domira::Component);
DOMIRA_COMPONENT(Heading, domira::Component);
DOMIRA_COMPONENT(Text, domira::Component);

// Copies unchanged stretches in one go and puts an entity between them. For "a<b" the loop appends
// "a" and "&lt;" at index 1 and sets run to 2, and the tail "b" follows after the loop. Inserted
// entities are not scanned again, so their '&' stays single.
std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t run = 0;  // start of the characters copied as they are
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::string_view entity;
        switch (text[at]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case '\'': entity = "&#39;"; break;
        // Continues the for loop, not just the switch, so ordinary characters only extend the
        // current stretch.
        default: continue;
        }
        out.append(text.substr(run, at - run)).append(entity);
        run = at + 1;
    }
    out.append(text.substr(run));
    return out;
}

void set_text(domira::Base& node, std::string_view text) { node.replace_inner_html(escape_html(text)); }

std::shared_ptr<Text> add_text(domira::WebPage& page, domira::Base& parent, std::string_view text) {
    auto paragraph = domira::make<Text>(page, parent);
    set_text(*paragraph, text);
    return paragraph;
}

std::shared_ptr<Button> add_button(domira::WebPage& page, domira::Base& parent, std::string_view label) {
    auto button = domira::make<Button>(page, parent);
    set_text(*button, label);
    return button;
}

void add_header(domira::WebPage& page, std::string_view title) {
    auto nav = domira::make<Box>(page, page);
    nav->replace_inner_html(
        "<nav><a href=\"/\">Clicks</a><a href=\"/keys\">Keys and address</a>"
        "<a href=\"/form\">Values and scripts</a><a href=\"/list\">List</a>"
        "<a href=\"/status\">Server status</a></nav>");
    auto heading = domira::make<Heading>(page, page);
    set_text(*heading, title);
}

}  // namespace demo
