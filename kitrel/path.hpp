#pragma once
// Path: a file-system path that carries a tree of named children.
//
// A Path is a handle: copies share one path object (as a Value of kind path does), so a
// child read from the tree and given children of its own grows the same tree.
//
//   kitrel::Path exp("C:/exp");
//   exp["DATA"] = "data";              // child path exp/data (a Path with its own table)
//   exp["DATA"]["M1"] = "m1";          // grandchild exp/data/m1
//   exp["_note"] = "x";                // names beginning with "_" hold plain values
//   exp.summary();                     // DATA: ...\n  M1: ...\n_note: x
//   exp.makedirs();                    // creates the directories of the children
//
// Every Path is a PosixPath2 or, on Windows, a WindowsPath2 (type_name() tells which);
// making the other platform's variant is an Error. Names that the path offers as an
// operation cannot name a child (AttributeError "Attribute \"join\" already exists"), nor
// can the names of its read-only properties (name, parent, suffix, ...).
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kitrel/object.hpp"
#include "kitrel/os.hpp"
#include "kitrel/path_parts.hpp"
#include "kitrel/value.hpp"

namespace kitrel::kitrel {

// The object a Value of kind path holds: location and the table of children.
class PathObject : public Object {
public:
    PathObject() = default;
    explicit PathObject(PathParts location) : location_(std::move(location)) {}

    std::string type_name() const override;   // "PosixPath2" or "WindowsPath2"
    std::string str() const override;         // the text of the location
    std::string repr() const override;        // kitrel.Path(text)
    bool is_path() const override { return true; }
    bool equals(const Object& other) const override;
    std::size_t hash() const override;
    Value state() const override;             // the text alone; children are not kept
    void set_state(const Value& state) override;

    const PathParts& location() const noexcept { return location_; }
    Dict& children() noexcept { return children_; }
    const Dict& children() const noexcept { return children_; }

private:
    PathParts location_;
    Dict children_;
};

// A path object of this platform's variant without a location, as object files rebuild it.
std::shared_ptr<Object> make_native_path_object();

class Path {
public:
    // The current directory ".".
    Path();
    // Segments (texts, paths, std::filesystem::path) joined by the platform's rule; a
    // segment of another kind is a TypeError. A path segment gives its location only.
    template <class... Segments>
        requires(sizeof...(Segments) > 0 &&
                 !(sizeof...(Segments) == 1 && (std::is_base_of_v<Path, std::remove_cvref_t<Segments>> && ...)))
    explicit Path(const Segments&... segments) : Path(NATIVE_FLAVOUR, {segment(segments)...}) {}

    // The path a Value holds, shared (TypeError when v is not a path).
    static Path from(const Value& v);

    // --- children --------------------------------------------------------------------------
    // Sets the child name: "_" names store v as it is; other names store a new path, this
    // location joined with v (a text or path). AttributeError for names of operations and
    // properties.
    void set(std::string_view name, const Value& v);
    // The stored child itself (shared); AttributeError when there is none.
    Value get(std::string_view name) const;
    bool has(std::string_view name) const;
    // The child as a path (TypeError when the name holds a plain value).
    Path child(std::string_view name) const;
    // Names and values of the children in the order of first insertion.
    const Dict& children() const;

    class ChildRef;
    ChildRef operator[](std::string_view name);

    // Writes each child as "name: text" with indent blanks in front, and below a child path
    // its own children with two more blanks.
    void summary(int indent = 0) const;
    // A new path (without children): this location joined with segments.
    template <class... Segments>
    Path join(const Segments&... segments) const {
        return joined({segment(segments)...});
    }
    // Creates the directories named by the children, depth first.
    void makedirs(bool exist_ok = true) const;
    // os::listdir on this location.
    std::vector<std::string> listdir(const os::ListdirOptions& options = {}) const;

    // --- the platform path's operations -------------------------------------------------------
    std::string text() const;     // normalised location in the platform's form
    std::string repr() const;     // kitrel.Path(text)
    std::string type_name() const;
    std::filesystem::path fs_path() const;
    operator std::filesystem::path() const { return fs_path(); }
    std::string name() const;     // final component
    std::string suffix() const;   // extension of the final component, with its dot
    std::string stem() const;     // final component without its suffix
    Path parent() const;
    std::string drive() const;
    std::string root() const;
    std::string anchor() const;
    std::vector<std::string> parts() const;
    bool is_absolute() const;
    bool exists() const;
    bool is_dir() const;
    bool is_file() const;

    // The Value that shares this path.
    Value value() const;
    operator Value() const { return value(); }

    friend bool operator==(const Path& a, const Path& b) { return a.object_->equals(*b.object_); }
    friend std::ostream& operator<<(std::ostream& os, const Path& p);

protected:
    Path(PathFlavour flavour, const std::vector<Value>& segments);
    explicit Path(std::shared_ptr<PathObject> object) : object_(std::move(object)) {}

    // A constructor argument as a Value: texts and paths as they are, a filesystem path as
    // its UTF-8 text, anything else as the Value it converts to (refused when joined).
    template <class S>
    static Value segment(const S& s) {
        if constexpr (std::is_base_of_v<Path, S>) {
            return s.value();
        } else if constexpr (std::is_same_v<S, std::filesystem::path>) {
            return fs_segment(s);
        } else {
            return Value(s);
        }
    }

private:
    static Value fs_segment(const std::filesystem::path& p);
    Path joined(const std::vector<Value>& segments) const;
    void summary(int indent, int depth) const;
    void makedirs(bool exist_ok, int depth) const;

    std::shared_ptr<PathObject> object_;
};

// Path under the POSIX rules; an Error on Windows.
class PosixPath2 : public Path {
public:
    template <class... Segments>
    explicit PosixPath2(const Segments&... segments) : Path(make(PathFlavour::posix), {segment(segments)...}) {}

private:
    static PathFlavour make(PathFlavour f);
};

// Path under the Windows rules; an Error elsewhere.
class WindowsPath2 : public Path {
public:
    template <class... Segments>
    explicit WindowsPath2(const Segments&... segments) : Path(make(PathFlavour::windows), {segment(segments)...}) {}

private:
    static PathFlavour make(PathFlavour f);
};

// Proxy for path[name]: assignment sets the child, conversion reads it, [] goes deeper.
class Path::ChildRef {
public:
    ChildRef(Path owner, std::string name) : owner_(std::move(owner)), name_(std::move(name)) {}
    ChildRef& operator=(const Value& v) {
        owner_.set(name_, v);
        return *this;
    }
    ChildRef& operator=(const ChildRef& other) { return *this = other.get(); }
    Value get() const { return owner_.get(name_); }
    operator Value() const { return get(); }
    Path path() const { return owner_.child(name_); }
    operator Path() const { return path(); }
    ChildRef operator[](std::string_view name) const { return path()[name]; }

private:
    Path owner_;
    std::string name_;
};

// Order of two paths by their components; used where keys are sorted.
bool path_less(const Value& a, const Value& b);

}  // namespace kitrel::kitrel
