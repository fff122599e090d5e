#pragma once
// The demo's pages. Each page class owns its components and builds them in build(). The
// handlers capture the page itself: they are kept in the slots of the page and its
// components, so they never outlive it; work that may run after the page was released (the
// debounced preview) holds the page instead.
#include "widgets.hpp"

#include "domira/async_utils/debouncer.hpp"

#include <memory>
#include <string>
#include <vector>

namespace demo {

// "/": a click counter, event phases through nested boxes, and a class toggle.
class ClicksPage : public domira::WebPage {
public:
    void build();

private:
    void note_phase(const std::string& node, domira::MouseEvent& event);
    std::shared_ptr<Button> counter_;
    int clicks_ = 0;
    std::shared_ptr<Box> outer_, inner_;
    std::shared_ptr<Button> inner_button_;
    std::shared_ptr<Text> phase_log_;
    std::vector<std::string> phases_;
};

// "/keys": key presses with the keys held down, and changes of the address's hash.
class KeysPage : public domira::WebPage {
public:
    void build();

private:
    std::shared_ptr<Text> last_key_, hash_;
};

// "/form": input values read with get_value, a script's result, a paste, a debounced input.
class FormPage : public domira::WebPage {
public:
    void build();

private:
    std::shared_ptr<domira::Input> name_, search_;
    std::shared_ptr<Text> typed_, computed_, pasted_, preview_;
    domira::Debouncer debouncer_{1.0, false};
    int preview_updates_ = 0;
};

// "/list": adding, moving, marking and deleting components.
class ListPage : public domira::WebPage {
public:
    void build();

private:
    void add_item();
    std::shared_ptr<Box> list_;
    int next_item_ = 1;
};

// "/status": the pages that have a live socket.
class StatusPage : public domira::WebPage {
public:
    void build();

private:
    void show();
    std::shared_ptr<Text> bound_;
};

// "/events": a handler for each kind of event that the other pages do not use, and the
// value of a field as each Enter carried it.
class EventsPage : public domira::WebPage {
public:
    void build();

private:
    std::shared_ptr<Box> target_;
    std::shared_ptr<domira::Input> entry_;
    std::shared_ptr<Text> seen_, entered_;
    std::vector<std::string> types_;
    std::string entries_;
};

void register_demo_routes();

}  // namespace demo
