/*
 * Builds file-system locations from texts and other paths, and keeps under a location a table of
 * named children that can be printed or created as directories. Segments pass through
 * segment_parts, which brings them to one flavour, and PathParts joins them; the result goes into
 * a new PathObject. Path is a thin handle on that object, so copies of a Path, Values made from it
 * and child paths read back share their tables. Printing and creating walk the tables recursively,
 * with a depth counter that ends a walk through a cycle.
 */
#include "kitrel/path.hpp"

#include <algorithm>
#include <span>
#include <iostream>

#include "kitrel/errors.hpp"

namespace kitrel::kitrel {
namespace {

// Trees deeper than this (possible only through a "_" child that holds an ancestor) are
// refused instead of overflowing the stack.
constexpr int kMaxDepth = 1000;

// Names of the operations a path offers: its own and those of the platform path type.
constexpr std::string_view kOperations[] = {
    "absolute", "as_posix", "as_uri", "child", "children", "chmod", "cwd", "exists",
    "expanduser", "from", "fs_path", "get", "glob", "group", "hardlink_to", "has", "home",
    "is_absolute", "is_block_device", "is_char_device", "is_dir", "is_fifo", "is_file",
    "is_mount", "is_relative_to", "is_reserved", "is_socket", "is_symlink", "iterdir", "join",
    "joinpath", "lchmod", "link_to", "listdir", "lstat", "makedirs", "match", "mkdir", "open",
    "owner", "read_bytes", "read_text", "readlink", "relative_to", "rename", "replace", "repr",
    "resolve", "rglob", "rmdir", "samefile", "set", "stat", "summary", "symlink_to", "text",
    "touch", "type_name", "unlink", "value", "with_name", "with_stem", "with_suffix",
    "write_bytes", "write_text",};

// Read-only properties of the platform path type.
constexpr std::string_view kProperties[] = {
    "anchor", "drive", "name", "parent", "parents", "parts", "root", "stem", "suffix", "suffixes"};

bool listed(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

[[noreturn]] void too_deep() { throw Error("maximum recursion depth exceeded"); }

// Brings a segment to the wanted flavour: a path of that flavour gives its location unparsed,
// while one of the other flavour is parsed again from its text.
PathParts segment_parts(PathFlavour flavour, const Value& v) {
    if (v.is_text()) return PathParts::parse(flavour, v.as_text());
    if (v.is_path()) {
        auto p = v.object_as<PathObject>();
        if (p->location().flavour == flavour) return p->location();
        return PathParts::parse(flavour, p->str());
    }
    throw TypeError("expected str, bytes or os.PathLike object, not " + v.type_name());
}

// The char8_t string makes the library read the bytes as UTF-8 whatever the locale is.
std::filesystem::path to_fs(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Extension of a final component: from its last dot, unless the dot leads the name.
std::size_t suffix_start(const std::string& name) {
    // "a.tar.gz" gives 5. ".profile" and "a." give their full length, so suffix() is empty and
    // stem() is the whole name.
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return name.size();
    return dot;
}

}  // namespace

// ---- PathObject -----------------------------------------------------------------------------

std::string PathObject::type_name() const {
    // The registry uses this name as its key, so it has to match between saving or copying an
    // object and rebuilding it.
    return location_.flavour == PathFlavour::windows ? "WindowsPath2" : "PosixPath2";
}

std::string PathObject::str() const { return location_.text(); }

std::string PathObject::repr() const { return "kitrel.Path(" + location_.text() + ")"; }

bool PathObject::equals(const Object& other) const {
    // The cast gives null for an object of another class, which then compares unequal.
    auto* p = dynamic_cast<const PathObject*>(&other);
    return p && location_.same_as(p->location_);
}

std::size_t PathObject::hash() const { return location_.hash(); }

Value PathObject::state() const { return Value(location_.text()); }

void PathObject::set_state(const Value& state) {
    if (!state.is_text()) throw ValueError("a path is stored as its text");
    // The flavour is not part of the stored text; it comes from the object being filled, so the
    // factory has to set it beforehand.
    location_ = PathParts::parse(location_.flavour, state.as_text());
    children_.clear();
}

// Object files and deep copies rebuild paths of this platform's variant.
std::shared_ptr<Object> make_native_path_object() {
    PathParts empty;
    empty.flavour = NATIVE_FLAVOUR;
    return std::make_shared<PathObject>(std::move(empty));
}

// ---- Path ------------------------------------------------------------------------------------

Path::Path() : Path(NATIVE_FLAVOUR, {}) {}

// Joins from left to right, starting with an empty location, which is what remains when there are
// no segments.
Path::Path(PathFlavour flavour, const std::vector<Value>& segments) {
    PathParts location;
    location.flavour = flavour;
    for (const Value& s : segments) location = location.joined(segment_parts(flavour, s));
    object_ = std::make_shared<PathObject>(std::move(location));
}

Value Path::fs_segment(const std::filesystem::path& p) {
    std::u8string s = p.u8string();
    return Value(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
}

Path Path::from(const Value& v) {
    // The handle takes shared ownership of the object in v, so children set through it are seen by
    // other holders.
    auto p = v.object_as<PathObject>();
    if (!p) throw TypeError("expected a path, got '" + v.type_name() + "'");
    return Path(std::move(p));
}

void Path::set(std::string_view name, const Value& v) {
    Value key(name);
    // Names with "_" are handled before the reserved names are looked up, and v is stored without
    // conversion. An empty name passes this test and becomes an ordinary child.
    if (!name.empty() && name.front() == '_') {
        object_->children().set(key, v);
        return;
    }
    // Only names in the two tables are refused; an operation missing from them could be used as a
    // child name.
    if (listed(kOperations, name)) throw AttributeError("Attribute \"" + std::string(name) + "\" already exists");
    if (listed(kProperties, name)) {
        throw AttributeError("property '" + std::string(name) + "' of '" + type_name() +
                             "' object has no setter");
    }
    // With the location exp/data and v "m1", the child is exp/data/m1. A path given as v adds its
    // location but not its children, and a v of a wrong kind throws before the table changes.
    PathParts location = object_->location().joined(segment_parts(object_->location().flavour, v));
    // The new object has an empty table, so setting a name again detaches the former child
    // together with its own children.
    object_->children().set(key, Path(std::make_shared<PathObject>(std::move(location))).value());
}

Value Path::get(std::string_view name) const {
    if (const Value* child = object_->children().find(Value(name))) return *child;
    throw AttributeError("'" + type_name() + "' object has no attribute '" + std::string(name) + "'");
}

bool Path::has(std::string_view name) const { return object_->children().contains(Value(name)); }

Path Path::child(std::string_view name) const { return from(get(name)); }

const Dict& Path::children() const { return object_->children(); }

// The proxy holds its own copy of the handle, so it keeps the path object alive even after this
// Path is gone.
Path::ChildRef Path::operator[](std::string_view name) { return ChildRef(*this, std::string(name)); }

void Path::summary(int indent) const { summary(indent, 0); }

void Path::summary(int indent, int depth) const {
    if (depth > kMaxDepth) too_deep();
    for (const auto& [name, child] : object_->children()) {
        // A negative indent is raised to 0, since the cast to size_t would turn it into a huge
        // length.
        std::string line(static_cast<std::size_t>(std::max(indent, 0)), ' ');
        name.write_str(line);
        line += ": ";
        child.write_str(line);
        line += '\n';
        std::cout << line;
        // The kind of the value decides, not the name, so a path stored under a "_" name is walked
        // as well.
        if (child.is_path()) from(child).summary(indent + 2, depth + 1);
    }
}

Path Path::joined(const std::vector<Value>& segments) const {
    // Works on a copy, so this path keeps its location.
    PathParts location = object_->location();
    for (const Value& s : segments) location = location.joined(segment_parts(location.flavour, s));
    return Path(std::make_shared<PathObject>(std::move(location)));
}

void Path::makedirs(bool exist_ok) const { makedirs(exist_ok, 0); }

void Path::makedirs(bool exist_ok, int depth) const {
    if (depth > kMaxDepth) too_deep();
    // A snapshot, so that the walk is not disturbed by children set meanwhile.
    std::vector<Value> children = object_->children().values();
    for (const Value& child : children) {
        // An empty text names no directory and is passed over.
        if (child.is_text() && child.as_text().empty()) continue;
        if (child.is_text()) {
            // A plain text is not joined with this location: "tmp" under a "_" name is created
            // relative to the current directory.
            os::makedirs(to_fs(segment_parts(NATIVE_FLAVOUR, child).text()), exist_ok);
        } else if (child.is_path()) {
            Path p = from(child);
            // The child's directory is made before its own children are visited. With exist_ok
            // false, one that already exists throws and ends the walk.
            os::makedirs(p.fs_path(), exist_ok);
            p.makedirs(exist_ok, depth + 1);
        } else {
            // Directories created for earlier children stay on disk when this throws.
            throw TypeError("expected str, bytes or os.PathLike object, not " + child.type_name());
        }
    }
}

std::vector<std::string> Path::listdir(const os::ListdirOptions& options) const {
    return os::listdir(fs_path(), options);
}

std::string Path::text() const { return object_->str(); }

std::string Path::repr() const { return object_->repr(); }

std::string Path::type_name() const { return object_->type_name(); }

std::filesystem::path Path::fs_path() const { return to_fs(text()); }

std::string Path::name() const {
    const auto& parts = object_->location().parts;
    return parts.empty() ? std::string() : parts.back();
}

std::string Path::suffix() const {
    std::string n = name();
    return n.substr(suffix_start(n));
}

std::string Path::stem() const {
    std::string n = name();
    return n.substr(0, suffix_start(n));
}

Path Path::parent() const {
    PathParts location = object_->location();
    // With no components left the location stays as it is, so the parent of a root is that root.
    // The result is a new object without children.
    if (!location.parts.empty()) location.parts.pop_back();
    return Path(std::make_shared<PathObject>(std::move(location)));
}

std::string Path::drive() const { return object_->location().drive; }

std::string Path::root() const { return object_->location().root; }

std::string Path::anchor() const { return drive() + root(); }

std::vector<std::string> Path::parts() const {
    std::vector<std::string> out;
    // Drive and root form a single first component: root "/" with the parts a and b gives "/",
    // "a", "b".
    if (!anchor().empty()) out.push_back(anchor());
    const auto& rest = object_->location().parts;
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

bool Path::is_absolute() const { return object_->location().is_absolute(); }

// The overload without an error code throws filesystem_error when the query itself fails; a
// missing file is just false.
bool Path::exists() const { return std::filesystem::exists(fs_path()); }

bool Path::is_dir() const { return std::filesystem::is_directory(fs_path()); }

bool Path::is_file() const { return std::filesystem::is_regular_file(fs_path()); }

Value Path::value() const { return Value(std::static_pointer_cast<Object>(object_)); }

std::ostream& operator<<(std::ostream& os, const Path& p) { return os << p.text(); }

PathFlavour PosixPath2::make(PathFlavour f) {
    // Runs while the base constructor's arguments are evaluated, so a foreign variant is refused
    // before a path object exists.
    if (f != NATIVE_FLAVOUR) throw Error("cannot instantiate 'PosixPath2' on your system");
    return f;
}

PathFlavour WindowsPath2::make(PathFlavour f) {
    if (f != NATIVE_FLAVOUR) throw Error("cannot instantiate 'WindowsPath2' on your system");
    return f;
}

bool path_less(const Value& a, const Value& b) {
    // Both values must hold paths, as the pointers are used without a null test.
    return a.object_as<PathObject>()->location().less(b.object_as<PathObject>()->location());
}

}  // namespace kitrel::kitrel
