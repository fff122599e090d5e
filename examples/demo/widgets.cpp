#include "widgets.hpp"

namespace demo {

DOMIRA_COMPONENT(Button, domira::Component);
DOMIRA_COMPONENT(Box, domira::Component);
DOMIRA_COMPONENT(Heading, domira::Component);
DOMIRA_COMPONENT(Text, domira::Component);

void set_text(domira::Base& node, std::string_view text) { node.replace_inner_text(text); }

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
