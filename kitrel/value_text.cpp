// Display text and quoted form of values.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <ostream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kitrel/heap.hpp"
#include "kitrel/number_text.hpp"
#include "kitrel/object.hpp"
#include "kitrel/value.hpp"
#include "kitrel/walk.hpp"

namespace kitrel::kitrel {

namespace detail {

void write_int(std::int64_t i, std::string& out) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, r.ptr);
}

// Shortest text that reads back as d: positional with at least one digit after the point
// when the decimal exponent is in [-4, 16), otherwise d.ddde+XX with a signed, two-digit
// (at least) exponent.
void write_real(double d, std::string& out) {
    if (std::isnan(d)) {
        out += "nan";
        return;
    }
    if (std::isinf(d)) {
        out += d < 0 ? "-inf" : "inf";
        return;
    }
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    if (!sci.empty() && sci[0] == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    auto epos = sci.find('e');
    char digit_buf[24];
    std::size_t ndigits = 0;
    for (char c : sci.substr(0, epos))
        if (c != '.') digit_buf[ndigits++] = c;
    std::string_view digits(digit_buf, ndigits);
    int exp = 0;
    std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+'), sci.data() + sci.size(), exp);
    if (exp >= -4 && exp < 16) {
        if (exp >= 0) {
            auto int_len = static_cast<std::size_t>(exp) + 1;
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                out.append(digits.substr(0, int_len));
                out += '.';
                out.append(digits.substr(int_len));
            }
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out += digits;
        }
        return;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out.append(digits.substr(1));
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    int a = exp < 0 ? -exp : exp;
    if (a < 10) out += '0';
    write_int(a, out);
}

}  // namespace detail

namespace {

using detail::write_int;
using detail::write_real;

constexpr const char* displaying = "while getting the display text of a value";

// Containers and objects whose display is being written on this thread, outermost first.
// Shared by nested writers, so that an object whose text shows its own arguments (a Wrapper
// holding itself) ends as well.
std::vector<const void*>& active_walk() {
    thread_local std::vector<const void*> active;
    return active;
}

// Marks a container or object as being written for the lifetime of the visit, one level
// deeper; false when it is already being written further out (a cycle).
class Visit {
public:
    explicit Visit(const Value& v) : level_(displaying) {
        const void* id = v.identity();
        auto& active = active_walk();
        if (std::find(active.begin(), active.end(), id) != active.end()) return;
        active.push_back(id);
        entered_ = true;
    }
    ~Visit() {
        if (entered_) active_walk().pop_back();
    }
    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;
    bool entered() const noexcept { return entered_; }

private:
    detail::WalkLevel level_;
    bool entered_ = false;
};

const char hex_digits[] = "0123456789abcdef";

bool needs_escape(unsigned char c, bool bytes) {
    return c < 0x20 || c == '\\' || c == '\'' || c == 0x7f || (bytes && c >= 0x80);
}

void write_escaped(std::string_view s, std::string& out, bool bytes) {
    out += '\'';
    std::size_t run = 0;  // start of the characters not yet written
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (!needs_escape(c, bytes)) continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\x";
                out += hex_digits[c >> 4];
                out += hex_digits[c & 15];
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '\'';
}

// Writes straight into the caller's string. Before writing, a measure of the value gives
// the least length its text can have and how deeply it nests, counting a container reached
// more than once a single time (a value can reach one container along very many paths):
// a text that cannot fit in memory fails at once with std::bad_alloc, a value nested past
// MAX_NESTING with RecursionError, and the string reserves the least length only, so it
// never asks for more than it writes.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    struct Measure {
        std::size_t least = 0;   // length of the shortest text the value can have
        std::size_t height = 0;  // levels of containers and objects, itself included
    };

    // The measure of the quoted form (bare: of the display text).
    Measure measure(const Value& v, bool bare = false) {
        switch (v.kind()) {
            case Kind::none:
            case Kind::boolean: return {4, 0};
            case Kind::integer: return {1, 0};
            case Kind::real: return {3, 0};
            case Kind::text: return {bare ? v.as_text().size() : escaped_size(v.as_text(), false), 0};
            case Kind::bytes: return {1 + escaped_size(v.as_bytes(), true), 0};
            case Kind::path:
            case Kind::object: return {0, 1};  // an object's text is made when written
            case Kind::array: return {8 + v.as_array().size(), 0};
            default: break;
        }
        const bool shared = ValueAccess::refs(v) > 1;
        if (shared) {
            if (auto it = measured_.find(v.identity()); it != measured_.end()) {
                check_height(it->second.height);
                return it->second;
            }
        }
        Visit visit(v);
        if (!visit.entered()) {
            cycle_seen_ = true;
            return {5, 0};
        }
        const bool outer_cycle = std::exchange(cycle_seen_, false);
        Measure m{2, 0};
        auto add = [&m](const Measure& e, std::size_t separator) {
            m.least = saturated(saturated(m.least, e.least), separator);
            m.height = std::max(m.height, e.height);
        };
        if (v.is_dict()) {
            for (const auto& e : v.as_dict()) {
                add(measure(e.key), 4);
                add(measure(e.value), 0);
            }
        } else {
            for (const Value& e : v) add(measure(e), 2);
        }
        ++m.height;
        // A measure taken while a container further out was being written is not the
        // measure elsewhere: it is kept only when no cycle was cut below.
        if (shared && !cycle_seen_) measured_.emplace(v.identity(), m);
        cycle_seen_ = cycle_seen_ || outer_cycle;
        if (m.least > limit()) throw std::bad_alloc();
        return m;
    }

    void str(const Value& v) {
        switch (v.kind()) {
            case Kind::text: out_ += v.as_text(); break;
            case Kind::path:
            case Kind::object: object(v, true); break;
            default: repr(v);
        }
    }

    void repr(const Value& v) {
        switch (v.kind()) {
            case Kind::none: out_ += "None"; break;
            case Kind::boolean: out_ += v.as_bool() ? "True" : "False"; break;
            case Kind::integer: write_int(v.as_int(), out_); break;
            case Kind::real: write_real(v.as_real(), out_); break;
            case Kind::text: write_escaped(v.as_text(), out_, false); break;
            case Kind::bytes:
                out_ += 'b';
                write_escaped(v.as_bytes(), out_, true);
                break;
            case Kind::list: sequence(v, '[', ']'); break;
            case Kind::tuple: sequence(v, '(', ')'); break;
            case Kind::set:
                if (v.as_set().empty()) out_ += "set()";
                else sequence(v, '{', '}');
                break;
            case Kind::dict: dict(v); break;
            case Kind::array: array(v.as_array()); break;
            case Kind::path:
            case Kind::object: object(v, false); break;
        }
    }

private:
    // An object inside its own text shows as "...".
    void object(const Value& v, bool bare) {
        Visit visit(v);
        if (!visit.entered()) {
            out_ += "...";
            return;
        }
        auto o = v.as_object();
        if (bare) o->write_str(out_);
        else o->write_repr(out_);
    }

    // Containers already being written show as [...] or {...} where they recur.
    void sequence(const Value& v, char open, char close) {
        Visit visit(v);
        if (!visit.entered()) {
            out_ += open == '[' ? "[...]" : open == '(' ? "(...)" : "{...}";
            return;
        }
        out_ += open;
        bool first = true;
        std::size_t n = 0;
        for (const Value& e : v) {
            if (!first) out_ += ", ";
            first = false;
            repr(e);
            ++n;
        }
        if (v.is_tuple() && n == 1) out_ += ',';
        out_ += close;
    }

    void dict(const Value& v) {
        Visit visit(v);
        if (!visit.entered()) {
            out_ += "{...}";
            return;
        }
        out_ += '{';
        bool first = true;
        for (const auto& e : v.as_dict()) {
            if (!first) out_ += ", ";
            first = false;
            repr(e.key);
            out_ += ": ";
            repr(e.value);
        }
        out_ += '}';
    }

    void array(const Array& a) {
        out_ += "array(";
        std::size_t pos = 0;
        array_level(a, 0, pos);
        out_ += ')';
    }

    void array_level(const Array& a, std::size_t dim, std::size_t& pos) {
        out_ += '[';
        for (std::size_t i = 0; i < a.shape()[dim]; ++i) {
            if (i) out_ += ", ";
            if (dim + 1 < a.shape().size()) array_level(a, dim + 1, pos);
            else write_real(a.data()[pos++], out_);
        }
        out_ += ']';
    }

    static std::size_t escaped_size(std::string_view s, bool bytes) {
        std::size_t n = s.size() + 2;
        for (char ch : s) {
            auto c = static_cast<unsigned char>(ch);
            if (!needs_escape(c, bytes)) continue;
            n += c == '\\' || c == '\'' || c == '\n' || c == '\r' || c == '\t' ? 1 : 3;
        }
        return n;
    }

    static std::size_t saturated(std::size_t a, std::size_t b) {
        std::size_t n;
        return __builtin_add_overflow(a, b, &n) ? SIZE_MAX : n;
    }

    // Longest text worth trying: what the machine's memory can hold.
    static std::size_t limit() {
        static const std::size_t bytes = [] {
            long pages = ::sysconf(_SC_PHYS_PAGES);
            long page = ::sysconf(_SC_PAGESIZE);
            if (pages <= 0 || page <= 0) return std::string().max_size();
            return std::min(std::string().max_size(), static_cast<std::size_t>(pages) * static_cast<std::size_t>(page));
        }();
        return bytes;
    }

    // A container measured once, reached again deeper down: the levels below it still count.
    static void check_height(std::size_t height) { detail::WalkLevel::require(height, displaying); }

    std::string& out_;
    std::unordered_map<const void*, Measure> measured_;
    bool cycle_seen_ = false;
};

}  // namespace

namespace {
// Room for the least length of the text; one that cannot fit in memory fails here, before
// any of it is made.
void make_room(std::string& out, std::size_t n) {
    if (n > out.max_size() - out.size()) throw std::bad_alloc();
    out.reserve(out.size() + n);
}
}  // namespace

void Value::write_str(std::string& out) const {
    Writer w(out);
    make_room(out, w.measure(*this, true).least);
    w.str(*this);
}

void Value::write_repr(std::string& out) const {
    Writer w(out);
    make_room(out, w.measure(*this).least);
    w.repr(*this);
}

std::string Value::str() const {
    std::string out;
    write_str(out);
    return out;
}

std::string Value::repr() const {
    std::string out;
    write_repr(out);
    return out;
}

std::ostream& operator<<(std::ostream& os, const Value& v) { return os << v.str(); }

}  // namespace kitrel::kitrel
