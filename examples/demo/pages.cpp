/*
 * Builds the six pages of a demo site, each showing a different side of driving a browser from the
 * server. A route calls built(), which makes a page and then runs its build(); that adds the
 * components and attaches handlers to them. From then on the handlers do the work: they read the
 * event or ask the browser for a value, update the page's members and write the result into a text
 * component. Counters and logs are members of the page object, so two open pages do not share
 * them.
 */
#include "pages.hpp"

#include "domira/server/server.hpp"

#include <boost/json.hpp>

#include <algorithm>

namespace demo {

using domira::make;
namespace json = boost::json;

// Nests a button in an inner box in an outer box on the page, so that one click passes four nodes
// with handlers. A click on the inner button is logged as page, outer and inner in the capture
// phase, button as target, then inner, outer and page in the bubble phase.
void ClicksPage::build() {
    add_header(*this, "Clicks and event phases");

    counter_ = add_button(*this, *this, "Clicked 0 times");
    counter_->evt_mouse_click().set_handler([this] {
        // The count is raised before it is printed, so the first click shows 1.
        set_text(*counter_, "Clicked " + std::to_string(++clicks_) + " times");
    });

    add_text(*this, *this, "Click the inner button: the event travels from the page down to it and back up.");
    outer_ = make<Box>(*this, *this);
    outer_->add_css_classes("box");
    add_text(*this, *outer_, "Outer box");
    inner_ = make<Box>(*this, *outer_);
    inner_->add_css_classes("box");
    inner_button_ = add_button(*this, *inner_, "Inner button");
    phase_log_ = add_text(*this, *this, "Phases: none yet");
    phase_log_->add_css_classes("phase-log");

    // Every node on the way notes its phase when the click is for the inner button.
    evt_mouse_click().set_handler([this](domira::MouseEvent& event) {
        // The page is the first node on the way down, so its capture phase marks the start of a
        // new click and empties the log. It hears the same click again while bubbling, and
        // clearing then would lose the steps noted so far.
        if (event.event_phase() == domira::EventPhase::CAPTURING_PHASE) phases_.clear();
        note_phase("page", event);
    });
    outer_->evt_mouse_click().set_handler([this](domira::MouseEvent& event) { note_phase("outer", event); });
    inner_button_->evt_mouse_click().set_handler([this](domira::MouseEvent& event) { note_phase("button", event); });
    // The inner box also turns orange, and back, with each click inside it.
    inner_->evt_mouse_click().set_handler([this](domira::MouseEvent& event) {
        // This handler hears a click inside the box on the way down and again on the way up.
        // Toggling in both phases would undo itself, so only the bubble phase counts.
        if (event.event_phase() == domira::EventPhase::BUBBLING_PHASE) inner_->toggle_css_class("highlight");
        note_phase("inner", event);
    });
}

void ClicksPage::note_phase(const std::string& node, domira::MouseEvent& event) {
    // Clicks on other parts of the page also reach these handlers; they leave the displayed text
    // as it was.
    if (event.target() != inner_button_) return;
    // Indexed by the numeric value of the phase, so the order of the names must match that of the
    // enumeration.
    static constexpr const char* phase_names[] = {"none", "capture", "target", "bubble"};
    phases_.push_back(node + ":" + phase_names[static_cast<int>(event.event_phase())]);
    std::string text = "Phases:";
    for (const auto& phase : phases_) text += " " + phase;
    set_text(*phase_log_, text);
}

void KeysPage::build() {
    add_header(*this, "Keys and address");
    add_text(*this, *this, "Press keys anywhere on the page, alone or with Shift, Ctrl or Alt held.");
    last_key_ = add_text(*this, *this, "Last key: none");
    last_key_->add_css_classes("last-key");
    evt_key_down().set_handler([this](domira::KeyboardEvent& event) {
        // The message of a keydown lists the keys held before this one.
        std::string held;
        // The separator is added only once there is text before it: one key gives its name alone,
        // two give both with a comma between.
        for (domira::KEY key : pressed_keys()) held += (held.empty() ? "" : ", ") + std::string(domira::key_name(key));
        set_text(*last_key_, "Last key: " + event.key() + " (" + event.code() + "), held: " +
                                 (held.empty() ? "nothing" : held));
    });

    auto links = make<Box>(*this, *this);
    // Links to a fragment change only the hash of the address. The browser does not load the page
    // anew, so the handler below can report the change on this same page.
    links->replace_inner_html("<a href=\"#one\">#one</a> <a href=\"#two\">#two</a> <a href=\"#three\">#three</a>");
    hash_ = add_text(*this, *this, "Hash: none");
    hash_->add_css_classes("hash");
    evt_nav_url_hash_change().set_handler([this](domira::HashChangeEvent& event) {
        std::string url = event.new_url();
        // An address ending in "/keys#two" shows "#two". Without a "#" the position is npos, for
        // which substr() would throw, so that case is answered with "none" first.
        auto at = url.find('#');
        set_text(*hash_, "Hash: " + (at == std::string::npos ? std::string("none") : url.substr(at)));
    });
}

void FormPage::build() {
    add_header(*this, "Values and scripts");

    auto row = make<Box>(*this, *this);
    row->add_css_classes("row");
    add_text(*this, *row, "Your name:");
    name_ = make<domira::Input>(*this, *row);
    name_->add_css_classes("name");
    auto read = add_button(*this, *row, "Read value");
    typed_ = add_text(*this, *this, "You typed: nothing yet");
    typed_->add_css_classes("typed");
    read->evt_mouse_click().set_handler([this] {
        // The typed text lives in the browser, so it arrives later through the callback. No value,
        // or one that is not a string, is shown as empty text.
        name_->get_value([this](std::optional<json::value> value) {
            std::string text = value && value->is_string() ? std::string(value->get_string()) : "";
            set_text(*typed_, "You typed: " + text);
        });
    });

    pasted_ = add_text(*this, *this, "Paste something into the name field.");
    pasted_->add_css_classes("pasted");
    // The pasted text comes with the event itself, so no question to the browser is needed here.
    name_->evt_clipboard_paste().set_handler([this](domira::ClipboardEvent& event) {
        set_text(*pasted_, "Pasted: " + event.text());
    });

    auto ask = add_button(*this, *this, "Ask the browser");
    computed_ = add_text(*this, *this, "The browser computed: nothing yet");
    computed_->add_css_classes("computed");
    ask->evt_mouse_click().set_handler([this] {
        // The script counts the buttons but multiplies the count by zero, so its result is 42
        // however many there are.
        run_javascript("6 * 7 + document.querySelectorAll('button').length * 0",
                       [this](std::optional<json::value> value) {
                           // The result may be any JSON value and is shown in its JSON form, in
                           // which a string would keep its quotes.
                           set_text(*computed_, "The browser computed: " +
                                                    (value ? json::serialize(*value) : std::string("no value")));
                       });
    });

    add_text(*this, *this, "Type in the search field: the preview follows at most once a second.");
    search_ = make<domira::Input>(*this, *this);
    search_->add_css_classes("search");
    preview_ = add_text(*this, *this, "Preview: (0 updates)");
    preview_->add_css_classes("preview");
    // Each input event only hands work to the debouncer; the field is not read at this point.
    search_->evt_input().set_handler([this] {
        // The work may run after the tab closed and the page was released: it holds the page.
        debouncer_.debounced_run([this, keep = shared_from_this()] {
            // The value is asked for when the work runs, not when the key was typed, so the
            // preview shows what the field holds by then.
            search_->get_value([this](std::optional<json::value> value) {
                std::string text = value && value->is_string() ? std::string(value->get_string()) : "";
                // The counter rises with each answer, not each keystroke, which makes the effect
                // of the debouncing visible.
                set_text(*preview_, "Preview: " + text + " (" + std::to_string(++preview_updates_) + " updates)");
            });
            // Work that runs outside a message's handling sends its commands itself.
            react();
        });
    });
}

void ListPage::build() {
    add_header(*this, "A list of components");
    auto add = add_button(*this, *this, "Add item");
    add->add_css_classes("add");
    add->evt_mouse_click().set_handler([this] { add_item(); });
    // The list must exist before the first add_item(), which uses it as the parent of the new row.
    list_ = make<Box>(*this, *this);
    list_->add_css_classes("list");
    for (int i = 0; i < 3; ++i) add_item();
}

// Adds one row with a label and two buttons. It serves both the starting rows and the "Add item"
// button, so that all rows behave alike.
void ListPage::add_item() {
    auto row = make<Box>(*this, *list_);
    row->add_css_classes("row", "item");
    // The counter is not lowered when a row is deleted, so a new row does not take over an old
    // number.
    auto label = add_text(*this, *row, "Item " + std::to_string(next_item_++));
    label->add_css_classes("label");
    auto up = add_button(*this, *row, "Up");
    auto remove = add_button(*this, *row, "Delete");
    // The handlers below capture raw pointers. A component whose own handler held a shared pointer
    // to it would keep itself alive.
    Box* row_ptr = row.get();
    Text* label_ptr = label.get();
    label->evt_mouse_click().set_handler([label_ptr] { label_ptr->toggle_css_class("done"); });
    up->evt_mouse_click().set_handler([this, row_ptr] {
        // The position is looked up at each click, because other rows may have moved or gone since
        // this one was made.
        auto children = list_->children();
        auto at = std::find_if(children.begin(), children.end(),
                               [row_ptr](const auto& child) { return child.get() == row_ptr; });
        // A row at index 2 is inserted again at index 1. The first row has no place above it, and
        // the check keeps its index from becoming -1.
        if (at != children.end() && at != children.begin())
            list_->insert_child(*row_ptr, static_cast<std::int64_t>(at - children.begin() - 1));
    });
    remove->evt_mouse_click().set_handler([row_ptr] {
        for (const auto& child : row_ptr->children()) child->delete_();
        row_ptr->delete_();
    });
}

void StatusPage::build() {
    add_header(*this, "Server status");
    bound_ = add_text(*this, *this, "");
    bound_->add_css_classes("bound");
    auto refresh = add_button(*this, *this, "Refresh");
    refresh->add_css_classes("refresh");
    refresh->evt_mouse_click().set_handler([this] { show(); });
    // Fills the text once without a click. The page has not been served yet at this point, so it
    // does not count itself until a later refresh.
    show();
}

// Takes a fresh snapshot of the dispatcher's table of sockets and pages at each call; the text
// does not follow later changes by itself.
void StatusPage::show() {
    std::vector<domira::Identity> ids;
    for (const auto& [socket, page] : domira::dispatcher().socket_id_to_page) ids.push_back(page->identity());
    // Sorted so that the text does not depend on the order in which the table is walked. Pages 12,
    // 3 and 7 give "3 [3 7 12]".
    std::sort(ids.begin(), ids.end());
    std::string text = "Pages with a live socket: " + std::to_string(ids.size()) + " [";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) text += ' ';
        text += std::to_string(ids[i]);
    }
    text += ']';
    set_text(*bound_, text);
}

void EventsPage::build() {
    add_header(*this, "Every kind of event");
    add_text(*this, *this, "Move over the box, right-click it, copy from it; type into the field and press Enter.");
    target_ = make<Box>(*this, *this);
    target_->add_css_classes("box", "target");
    add_text(*this, *target_, "The target box");
    seen_ = add_text(*this, *this, "Seen:");
    seen_->add_css_classes("seen");
    // Makes a handler for one event type. The type is kept as a view, which needs text that
    // outlives the handler; the string literals passed below do.
    auto note = [this](std::string_view type) {
        return [this, type] {
            // Only the first event of a type changes the text. Without this, every mouse move over
            // the box would lengthen the list.
            if (std::find(types_.begin(), types_.end(), type) != types_.end()) return;
            types_.emplace_back(type);
            std::string text = "Seen:";
            for (const auto& seen : types_) text += " " + seen;
            set_text(*seen_, text);
        };
    };
    auto& box = *target_;
    box.evt_mouse_right_click_context_menu().set_handler(note("contextmenu"));
    box.evt_mouse_enter().set_handler(note("mouseenter"));
    box.evt_mouse_leave().set_handler(note("mouseleave"));
    box.evt_mouse_move().set_handler(note("mousemove"));
    box.evt_mouse_over().set_handler(note("mouseover"));
    box.evt_mouse_out().set_handler(note("mouseout"));
    box.evt_clipboard_cut().set_handler(note("cut"));
    box.evt_clipboard_copy().set_handler(note("copy"));
    entry_ = make<domira::Input>(*this, *this);
    entry_->add_css_classes("entry");
    entry_->evt_input().set_handler(note("input"));
    entry_->evt_key_press().set_handler(note("keypress"));
    entry_->evt_mouse_text_select().set_handler(note("select"));
    // These events concern the window or document as a whole, so they are attached to the page and
    // not to the box or the field.
    evt_nav_page_hide().set_handler(note("pagehide"));
    evt_nav_page_show().set_handler(note("pageshow"));
    evt_nav_pop_state().set_handler(note("popstate"));
    evt_before_unload().set_handler(note("beforeunload"));
    evt_unload().set_handler(note("unload"));
    evt_load().set_handler(note("load"));
    evt_online().set_handler(note("online"));
    evt_offline().set_handler(note("offline"));
    evt_print_before().set_handler(note("beforeprint"));
    evt_print_after().set_handler(note("afterprint"));
    evt_resize().set_handler(note("resize"));

    // Each Enter adds the field's value as the key event carried it.
    entered_ = add_text(*this, *this, "Entered:");
    entered_->add_css_classes("entered");
    entry_->evt_key_down().set_handler([this](domira::KeyboardEvent& event) {
        if (event.key() != "Enter") return;
        // The entries pile up in one string: "a" and then "b" give "Entered: [a] [b]". An empty
        // field adds an empty pair of brackets.
        entries_ += " [" + event.value() + "]";
        set_text(*entered_, "Entered:" + entries_);
    });
}

// Makes the page first and fills it in a second step, so that build() works on a complete object
// already held by a shared pointer.
template <class P>
std::shared_ptr<P> built() {
    auto page = make<P>();
    page->build();
    return page;
}

// Registers a factory for each path, not a finished page, so each call yields a new page with its
// own state. The demo's main() calls this before it starts the server.
void register_demo_routes() {
    domira::route("/")([] { return built<ClicksPage>(); });
    domira::route("/keys")([] { return built<KeysPage>(); });
    domira::route("/form")([] { return built<FormPage>(); });
    domira::route("/list")([] { return built<ListPage>(); });
    domira::route("/status")([] { return built<StatusPage>(); });
    domira::route("/events")([] { return built<EventsPage>(); });
}

}  // namespace demo
