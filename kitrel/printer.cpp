/*
 * Gathers text in a buffer and writes it out as one line to standard output and, if a path is set,
 * to that file. The buffer and path live in a PrinterObject that handles share through a
 * shared_ptr, so text added through one handle is printed by another. state and set_state turn the
 * same two fields into a dict and back, which is how a printer is stored in an object file.
 */
#include "kitrel/printer.hpp"

#include <iostream>

#include "kitrel/errors.hpp"
#include "kitrel/files.hpp"

namespace kitrel::kitrel {



namespace {

std::string path_text(const std::filesystem::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace

Value PrinterObject::state() const {
    return Value::dict({{"content", content},
                        {"filewrite_dir", filewrite_dir ? Value(path_text(*filewrite_dir)) : Value()}});
}

void PrinterObject::set_state(const Value& state) {
    // Every check comes before the first assignment, so a refused state leaves the printer as it
    // was. Both keys must be present; only filewrite_dir may be none.
    if (!state.is_plain_dict()) throw ValueError("malformed Printer state");
    const Value* c = state.as_dict().find("content");
    const Value* f = state.as_dict().find("filewrite_dir");
    if (!c || !c->is_text() || !f || !(f->is_none() || f->is_text())) {
        throw ValueError("malformed Printer state");
    }
    content = std::string(c->as_text());
    if (f->is_none()) {
        filewrite_dir.reset();
    } else {
        std::string_view t = f->as_text();
        filewrite_dir = std::filesystem::path(std::u8string(t.begin(), t.end()));
    }
}

Printer::Printer(std::optional<std::filesystem::path> filewrite_dir)
    : object_(std::make_shared<PrinterObject>()) {
    object_->filewrite_dir = std::move(filewrite_dir);
}

Printer Printer::from(const Value& v) {
    auto p = v.object_as<PrinterObject>();
    if (!p) throw TypeError("expected a Printer, got '" + v.type_name() + "'");
    return Printer(std::move(p));
}

void Printer::add(const Value& text) {
    if (!text.is_text()) {
        throw TypeError("can only concatenate str (not \"" + text.type_name() + "\") to str");
    }
    object_->content += text.as_text();
}

void Printer::print(const std::vector<Value>& args, const PrintOptions& options) {
    std::string& content = object_->content;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The blank goes between arguments only, not after text added earlier: add("x=") and then
        // print({5, 6}) writes "x=5 6".
        if (i > 0) content += ' ';
        args[i].write_str(content);
    }
    // Built once so that the file receives exactly the characters sent to standard output,
    // including end.
    std::string line = content + options.end;
    std::cout << line;
    if (options.flush) std::cout.flush();
    if (object_->filewrite_dir) append(line, *object_->filewrite_dir);
    content.clear();
}

void Printer::reset() { object_->content.clear(); }

// Refers to the shared buffer itself, so a later add, print or reset through any handle changes
// what the caller sees; copy it to keep it.
const std::string& Printer::content() const { return object_->content; }

const std::optional<std::filesystem::path>& Printer::filewrite_dir() const { return object_->filewrite_dir; }

Value Printer::value() const { return Value(std::static_pointer_cast<Object>(object_)); }

}  // namespace kitrel::kitrel
