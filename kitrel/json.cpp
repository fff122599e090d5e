// JSON text in (Boost.JSON's parser, building Values as it reads) and out (written here).
#include "kitrel/json.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "kitrel/errors.hpp"
#include "kitrel/number_text.hpp"
#include "kitrel/utf8.hpp"
#include "kitrel/walk.hpp"

namespace kitrel::kitrel {

namespace {

// ---- reading -----------------------------------------------------------------------------------

// Values of the open arrays and objects lie on one stack (an object's keys and values taking
// turns); an array or object takes its members off the stack when it ends.
class Builder {
public:
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

    using error_code = boost::json::error_code;
    using string_view = boost::json::string_view;

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_array_begin(error_code&) { return true; }
    bool on_array_end(std::size_t n, error_code&) {
        List items(std::make_move_iterator(stack_.end() - static_cast<std::ptrdiff_t>(n)),
                   std::make_move_iterator(stack_.end()));
        stack_.resize(stack_.size() - n);
        stack_.emplace_back(std::move(items));
        return true;
    }
    bool on_object_begin(error_code&) { return true; }
    bool on_object_end(std::size_t n, error_code&) {
        std::vector<Dict::Entry> pairs(n);
        auto from = stack_.end() - static_cast<std::ptrdiff_t>(2 * n);
        for (auto& pair : pairs) {
            pair.key = std::move(*from++);
            pair.value = std::move(*from++);
        }
        stack_.resize(stack_.size() - 2 * n);
        Dict dict;
        dict.reserve(n);
        dict.set_all(pairs);
        stack_.emplace_back(std::move(dict));
        return true;
    }
    bool on_string_part(string_view s, std::size_t, error_code&) {
        part_.append(s.data(), s.size());
        return true;
    }
    bool on_string(string_view s, std::size_t, error_code&) {
        text(s);
        return true;
    }
    bool on_key_part(string_view s, std::size_t n, error_code& ec) { return on_string_part(s, n, ec); }
    bool on_key(string_view s, std::size_t n, error_code& ec) { return on_string(s, n, ec); }
    bool on_number_part(string_view s, error_code&) {
        number_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, string_view, error_code&) {
        number_.clear();
        stack_.emplace_back(i);
        return true;
    }
    bool on_uint64(std::uint64_t, string_view, error_code& ec) { return refuse_number(ec); }
    // The parser's own reals may be off in the last digit (Boost 1.81 reads them fast, not
    // exactly), so the number's text is read again, correctly rounded.
    bool on_double(double, string_view s, error_code& ec) {
        number_.append(s.data(), s.size());
        // The parser gives integers too large for 64 bits as reals; they are refused instead.
        if (number_.find_first_of(".eE") == std::string::npos) return refuse_number(ec);
        double d = 0;
        auto [end, err] = std::from_chars(number_.data(), number_.data() + number_.size(), d);
        if (err == std::errc::result_out_of_range) return refuse_number(ec);
        number_.clear();
        stack_.emplace_back(d);
        return true;
    }
    bool on_bool(bool b, error_code&) {
        stack_.emplace_back(b);
        return true;
    }
    bool on_null(error_code&) {
        stack_.emplace_back();
        return true;
    }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }

    Value take() { return std::move(stack_.back()); }
    bool number_refused() const { return number_refused_; }

private:
    void text(string_view s) {
        if (part_.empty()) {
            stack_.emplace_back(std::string_view(s.data(), s.size()));
            return;
        }
        part_.append(s.data(), s.size());
        stack_.emplace_back(std::string_view(part_));
        part_.clear();
    }
    bool refuse_number(error_code& ec) {
        number_refused_ = true;
        ec = boost::json::error::exception;
        return false;
    }

    std::vector<Value> stack_;
    std::string part_;    // a string that came in parts so far
    std::string number_;  // a number's text that came in parts so far
    bool number_refused_ = false;
};

// ---- writing -----------------------------------------------------------------------------------

const char hex_digits[] = "0123456789abcdef";

[[noreturn]] void not_serializable(const Value& v) {
    throw TypeError("Object of type " + v.type_name() + " is not JSON serializable");
}

class JsonWriter {
public:
    JsonWriter(std::string& out, int indent) : out_(out), indent_(indent) {}

    void value(const Value& v) {
        switch (v.kind()) {
            case Kind::none: out_ += "null"; return;
            case Kind::boolean: out_ += v.as_bool() ? "true" : "false"; return;
            case Kind::integer: detail::write_int(v.as_int(), out_); return;
            case Kind::real: real(v.as_real()); return;
            case Kind::text: text(v.as_text()); return;
            case Kind::list:
            case Kind::tuple: array(v); return;
            case Kind::dict: object(v); return;
            default: not_serializable(v);
        }
    }

private:
    void real(double d) {
        if (!std::isfinite(d)) throw ValueError("Out of range float values are not JSON compliant");
        detail::write_real(d, out_);
    }

    void text(std::string_view s) {
        out_ += '"';
        std::size_t run = 0;  // start of the characters not yet written
        for (std::size_t i = 0; i < s.size();) {
            auto c = static_cast<unsigned char>(s[i]);
            if (c >= 0x80) {
                if (!detail::utf8_sequence(s, i)) throw ValueError("text that is not UTF-8 cannot be written as JSON");
                continue;
            }
            if (c >= 0x20 && c != '"' && c != '\\') {
                ++i;
                continue;
            }
            out_.append(s.data() + run, i - run);
            switch (c) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '\n': out_ += "\\n"; break;
                case '\r': out_ += "\\r"; break;
                case '\t': out_ += "\\t"; break;
                case '\b': out_ += "\\b"; break;
                case '\f': out_ += "\\f"; break;
                default:
                    out_ += "\\u00";
                    out_ += hex_digits[c >> 4];
                    out_ += hex_digits[c & 15];
            }
            run = ++i;
        }
        out_.append(s.data() + run, s.size() - run);
        out_ += '"';
    }

    void key(const Value& k) {
        switch (k.kind()) {
            case Kind::text: text(k.as_text()); return;
            case Kind::none:
            case Kind::boolean:
            case Kind::integer:
            case Kind::real:
                out_ += '"';
                value(k);
                out_ += '"';
                return;
            default: throw TypeError("keys must be str, int, float, bool or None, not " + k.type_name());
        }
    }

    // Marks a container as being written; a value that holds itself cannot be written.
    class Open {
    public:
        Open(JsonWriter& w, const Value& v) : w_(w), level_("while writing JSON") {
            if (std::find(w.open_.begin(), w.open_.end(), v.identity()) != w.open_.end())
                throw ValueError("Circular reference detected");
            w.open_.push_back(v.identity());
        }
        ~Open() { w_.open_.pop_back(); }
        Open(const Open&) = delete;
        Open& operator=(const Open&) = delete;

    private:
        JsonWriter& w_;
        detail::WalkLevel level_;
    };

    void line_break(std::size_t depth) {
        if (indent_ < 0) return;
        out_ += '\n';
        out_.append(depth * static_cast<std::size_t>(indent_), ' ');
    }

    // The members of an array or object between its brackets, each on a line of its own
    // when indenting; write_member writes one.
    template <class Members, class WriteMember>
    void members(const Value& v, char open, char close, const Members& all, WriteMember write_member) {
        Open opened(*this, v);
        out_ += open;
        if (all.begin() == all.end()) {
            out_ += close;
            return;
        }
        ++depth_;
        bool first = true;
        for (const auto& m : all) {
            if (!first) out_ += ',';
            first = false;
            line_break(depth_);
            write_member(m);
        }
        --depth_;
        line_break(depth_);
        out_ += close;
    }

    void array(const Value& v) {
        members(v, '[', ']', v.elements(), [this](const Value& e) { value(e); });
    }

    void object(const Value& v) {
        members(v, '{', '}', v.as_dict(), [this](const Dict::Entry& e) {
            key(e.key);
            out_ += indent_ < 0 ? ":" : ": ";
            value(e.value);
        });
    }

    std::string& out_;
    int indent_;
    std::size_t depth_ = 0;
    std::vector<const void*> open_;
};

}  // namespace

Value from_json(std::string_view text) {
    boost::json::parse_options options;
    options.max_depth = MAX_NESTING;
    boost::json::basic_parser<Builder> parser(options);
    boost::json::error_code ec;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (!ec && used != text.size()) ec = boost::json::error::extra_data;
    if (ec) {
        std::string why = parser.handler().number_refused() ? "number beyond the range of its kind" : ec.message();
        throw ValueError("not valid JSON: " + why + " (at offset " + std::to_string(used) + ")");
    }
    return parser.handler().take();
}

std::string to_json(const Value& value, int indent) {
    std::string out;
    JsonWriter(out, indent).value(value);
    return out;
}

}  // namespace kitrel::kitrel
