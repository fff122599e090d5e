#pragma once
// Printer: accumulates a line, prints it to standard output and, when given a file, appends
// a copy of every printed line to it.
//
//   kitrel::Printer p;
//   p.add("a");
//   p.print({"b", 1});          // writes "ab 1\n"; content() is empty again
//
// A Printer is a handle: copies (and a Value made from it) share one printer.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kitrel/object.hpp"
#include "kitrel/value.hpp"

namespace kitrel::kitrel {

struct PrintOptions {
    std::string end = "\n";
    bool flush = false;
};

class PrinterObject : public Object {
public:
    std::string type_name() const override { return "Printer"; }
    Value state() const override;
    void set_state(const Value& state) override;

    std::string content;
    // The file that receives a copy of every printed line (a file, despite the name).
    std::optional<std::filesystem::path> filewrite_dir;
};

class Printer {
public:
    explicit Printer(std::optional<std::filesystem::path> filewrite_dir = std::nullopt);
    // The Printer a Value holds, shared (TypeError otherwise).
    static Printer from(const Value& v);

    // Appends text to the content; TypeError when text is not a text.
    void add(const Value& text);
    // Appends the display texts of args joined by blanks, writes content + end to standard
    // output (and appends it to filewrite_dir), then empties the content.
    void print(const std::vector<Value>& args = {}, const PrintOptions& options = {});
    void reset();

    const std::string& content() const;
    const std::optional<std::filesystem::path>& filewrite_dir() const;

    Value value() const;
    operator Value() const { return value(); }
    friend bool operator==(const Printer& a, const Printer& b) { return a.object_ == b.object_; }

private:
    explicit Printer(std::shared_ptr<PrinterObject> object) : object_(std::move(object)) {}
    std::shared_ptr<PrinterObject> object_;
};

}  // namespace kitrel::kitrel
