// Object files. Layout: the magic "KITREL" 0x00, the protocol byte, then one value record.
// A record is a tag byte followed by its data; counts and lengths are unsigned LEB128,
// integers zig-zag LEB128, reals 8 little-endian bytes. Tags with the remember bit (0x80)
// add the value to the table of shared values (containers before their contents, so
// cycles can point back; tuples after theirs); a 'r' record names an entry of that table.
// Texts are 'S' records in UTF-8; a text holding bytes that are not UTF-8 (a file name from
// a directory listing, say) is an 's' record of its bytes as they are. A tuple that a cycle
// wrote again inside itself is a 'u' record: its elements, then the table entry of that
// inner tuple, which it stands for. A dict or set record never repeats a key or member.
#include "kitrel/serialize.hpp"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "kitrel/errors.hpp"
#include "kitrel/file_io.hpp"
#include "kitrel/files.hpp"
#include "kitrel/heap.hpp"
#include "kitrel/object.hpp"
#include "kitrel/process.hpp"
#include "kitrel/utf8.hpp"

namespace kitrel::kitrel {

namespace {

namespace fs = std::filesystem;

constexpr char magic[] = {'K', 'I', 'T', 'R', 'E', 'L', '\0'};
constexpr std::size_t magic_size = sizeof magic;
constexpr unsigned char remember_bit = 0x80;

enum Tag : unsigned char {
    t_none = 'N',
    t_false = 'F',
    t_true = 'T',
    t_int = 'I',
    t_real = 'R',
    t_text = 'S',
    t_raw_text = 's',
    t_bytes = 'B',
    t_list = 'L',
    t_tuple = 'U',
    t_tuple_seen = 'u',
    t_set = 'E',
    t_dict = 'D',
    t_tdict = 'd',
    t_array = 'A',
    t_object = 'O',
    t_ref = 'r',
};

[[noreturn]] void too_deep() {
    throw ValueError("values nested deeper than " + std::to_string(MAX_NESTING) + " levels cannot be stored");
}

// ---- writing -------------------------------------------------------------------------------

using detail::valid_utf8;

class Encoder {
public:
    explicit Encoder(std::string& out) : out_(out) {}

    void value(const Value& v, std::size_t depth) {
        switch (v.kind()) {
            case Kind::none: out_ += static_cast<char>(t_none); return;
            case Kind::boolean: out_ += static_cast<char>(v.as_bool() ? t_true : t_false); return;
            case Kind::integer: {
                out_ += static_cast<char>(t_int);
                auto i = static_cast<std::uint64_t>(v.as_int());
                varint((i << 1) ^ (v.as_int() < 0 ? ~std::uint64_t{0} : 0));
                return;
            }
            case Kind::real: {
                out_ += static_cast<char>(t_real);
                double d = v.as_real();
                std::uint64_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                for (int i = 0; i < 8; ++i) out_ += static_cast<char>((bits >> (8 * i)) & 0xff);
                return;
            }
            case Kind::text: string(valid_utf8(v.as_text()) ? t_text : t_raw_text, v.as_text()); return;
            case Kind::bytes: string(t_bytes, v.as_bytes()); return;
            default: break;
        }
        if (depth >= MAX_NESTING) too_deep();
        const void* id = v.identity();
        // Inside a shared tuple everything is remembered: the tuple is remembered only after
        // its elements, so a cycle through it must end at one of them.
        bool shared = ValueAccess::refs(v) > 1 || v.is_object() || v.is_path() || open_tuples_ != 0;
        if (shared) {
            if (auto it = memo_.find(id); it != memo_.end()) {
                out_ += static_cast<char>(t_ref);
                varint(it->second);
                return;
            }
        }
        unsigned char flag = shared ? remember_bit : 0;
        switch (v.kind()) {
            case Kind::list: {
                out_ += static_cast<char>(t_list | flag);
                if (shared) remember(id);
                const List& items = v.as_list();
                varint(items.size());
                for (const Value& e : items) value(e, depth + 1);
                return;
            }
            case Kind::tuple: {
                // A tuple is remembered after its elements, as it is built from them. When a
                // cycle through it wrote it inside itself, that inner record is the tuple:
                // the record becomes 'u' and names it after the elements.
                const std::size_t at = out_.size();
                out_ += static_cast<char>(t_tuple | flag);
                const List& items = v.as_tuple();
                varint(items.size());
                if (shared) ++open_tuples_;
                try {
                    for (const Value& e : items) value(e, depth + 1);
                } catch (...) {
                    if (shared) --open_tuples_;
                    throw;
                }
                if (shared) --open_tuples_;
                if (shared) {
                    if (auto it = memo_.find(id); it != memo_.end()) {
                        out_[at] = static_cast<char>(t_tuple_seen | flag);
                        varint(it->second);
                    }
                    remember(id);
                }
                return;
            }
            case Kind::set: {
                out_ += static_cast<char>(t_set | flag);
                if (shared) remember(id);
                const Set& s = v.as_set();
                varint(s.size());
                for (const Value& m : s) value(m, depth + 1);
                return;
            }
            case Kind::dict: {
                const Dict& d = v.as_dict();
                out_ += static_cast<char>((d.is_tdict() ? t_tdict : t_dict) | flag);
                if (shared) remember(id);
                varint(d.size());
                for (const auto& e : d) {
                    value(e.key, depth + 1);
                    value(e.value, depth + 1);
                }
                return;
            }
            case Kind::array: {
                out_ += static_cast<char>(t_array | flag);
                if (shared) remember(id);
                const Array& a = v.as_array();
                varint(a.shape().size());
                for (auto n : a.shape()) varint(n);
                for (double d : a.data()) {
                    std::uint64_t bits;
                    std::memcpy(&bits, &d, sizeof bits);
                    for (int i = 0; i < 8; ++i) out_ += static_cast<char>((bits >> (8 * i)) & 0xff);
                }
                return;
            }
            default: {
                auto object = v.as_object();
                out_ += static_cast<char>(t_object | flag);
                remember(id);
                std::string name = object->type_name();
                varint(name.size());
                out_ += name;
                value(object->state(), depth + 1);
                return;
            }
        }
    }

private:
    void remember(const void* id) { memo_.emplace(id, next_++); }

    void varint(std::uint64_t n) {
        while (n >= 0x80) {
            out_ += static_cast<char>((n & 0x7f) | 0x80);
            n >>= 7;
        }
        out_ += static_cast<char>(n);
    }

    void string(Tag tag, std::string_view s) {
        out_ += static_cast<char>(tag);
        varint(s.size());
        out_ += s;
    }

    std::string& out_;
    std::unordered_map<const void*, std::uint64_t> memo_;
    std::uint64_t next_ = 0;
    std::size_t open_tuples_ = 0;  // shared tuples whose elements are being written
};

// ---- reading -------------------------------------------------------------------------------

[[noreturn]] void malformed(const std::string& why) { throw ValueError("not a valid object file: " + why); }

class Decoder {
public:
    explicit Decoder(std::string_view data) : p_(data.data()), end_(data.data() + data.size()) {}

    bool at_end() const { return p_ == end_; }

    // Empties the containers and objects read so far (an object gets the state of a fresh
    // one), so that cycles among them do not outlive a failed load.
    void discard() noexcept {
        for (Value& v : memo_) {
            try {
                if (v.is_list()) v.as_list().clear();
                else if (v.is_dict()) v.as_dict().clear();
                else if (v.is_set()) v.as_set().clear();
                else if (v.is_object() || v.is_path()) {
                    auto object = v.as_object();
                    if (auto fresh = make_registered_object(object->type_name())) object->set_state(fresh->state());
                }
            } catch (...) {
                // Only memory can fail here; what cannot be emptied stays.
            }
        }
        memo_.clear();
    }

    Value value(std::size_t depth) {
        unsigned char raw = byte();
        bool remember = raw & remember_bit;
        auto tag = static_cast<Tag>(raw & ~remember_bit);
        switch (tag) {
            case t_none: return Value();
            case t_false: return Value(false);
            case t_true: return Value(true);
            case t_int: {
                std::uint64_t z = varint();
                return Value(static_cast<std::int64_t>((z >> 1) ^ (~(z & 1) + 1)));
            }
            case t_real: return Value(real());
            case t_text: {
                std::string_view s = chars(length(1));
                if (!valid_utf8(s)) malformed("text that is not UTF-8");
                return Value(s);
            }
            case t_raw_text: return Value(chars(length(1)));
            case t_bytes: return Value::bytes(chars(length(1)));
            case t_ref: {
                std::uint64_t i = varint();
                if (i >= memo_.size()) malformed("reference to an unknown value");
                return memo_[i];
            }
            default: break;
        }
        if (depth >= MAX_NESTING)
            malformed("values nested deeper than " + std::to_string(MAX_NESTING) + " levels");
        switch (tag) {
            case t_list: {
                Value v{List{}};
                if (remember) memo_.push_back(v);
                // Counts are not trusted for reserving: nested headers would each reserve
                // for the rest of the file. Storage grows with the members actually read.
                std::size_t n = length(1);
                List& items = v.as_list();
                for (std::size_t i = 0; i < n; ++i) items.push_back(value(depth + 1));
                return v;
            }
            case t_tuple: {
                std::size_t n = length(1);
                List items;
                for (std::size_t i = 0; i < n; ++i) items.push_back(value(depth + 1));
                Value v = Value::tuple(std::move(items));
                if (remember) memo_.push_back(v);
                return v;
            }
            case t_tuple_seen: {  // read like a tuple, then the tuple it names instead
                std::size_t n = length(1);
                for (std::size_t i = 0; i < n; ++i) (void)value(depth + 1);
                std::uint64_t i = varint();
                if (i >= memo_.size() || !memo_[i].is_tuple()) malformed("reference to an unknown tuple");
                Value v = memo_[i];
                if (remember) memo_.push_back(v);
                return v;
            }
            case t_set: {
                Value v{Set{}};
                if (remember) memo_.push_back(v);
                // A repeated member or key cannot come from a saved set or dict; refusing it
                // keeps what is saved again the same as what was read.
                std::size_t n = length(1);
                Set& s = v.as_set();
                for (std::size_t i = 0; i < n; ++i)
                    if (!s.add(value(depth + 1))) malformed("repeated member of a set");
                return v;
            }
            case t_dict:
            case t_tdict: {
                Dict fresh;
                fresh.set_tdict(tag == t_tdict);
                Value v{std::move(fresh)};
                if (remember) memo_.push_back(v);
                std::size_t n = length(2);
                Dict& d = v.as_dict();
                for (std::size_t i = 0; i < n; ++i) {
                    Value key = value(depth + 1);
                    Value item = value(depth + 1);
                    d.set(key, std::move(item));
                    if (d.size() != i + 1) malformed("repeated key of a dict");
                }
                return v;
            }
            case t_array: {
                std::size_t ndim = length(1);
                if (ndim == 0 || ndim > 32) malformed("array with " + std::to_string(ndim) + " dimensions");
                std::vector<std::size_t> shape(ndim);
                std::size_t count = 1;
                for (auto& s : shape) {
                    s = length(0);
                    if (s != 0 && count > static_cast<std::size_t>(end_ - p_) / s) malformed("array larger than the file");
                    count *= s;
                }
                if (count > static_cast<std::size_t>(end_ - p_) / 8) malformed("array larger than the file");
                std::vector<double> data(count);
                for (auto& d : data) d = real();
                Value v = Value::array(std::move(data), std::move(shape));
                if (remember) memo_.push_back(v);
                return v;
            }
            case t_object: {
                std::string name(chars(length(1)));
                auto object = make_registered_object(name);
                if (!object) malformed("unknown object type '" + name + "'");
                Value v(object);
                memo_.push_back(v);
                object->set_state(value(depth + 1));
                return v;
            }
            default: {
                char buf[8];
                std::snprintf(buf, sizeof buf, "0x%02x", raw);
                malformed(std::string("unknown record ") + buf);
            }
        }
    }

    unsigned char byte() {
        if (p_ == end_) malformed("truncated");
        return static_cast<unsigned char>(*p_++);
    }

private:
    std::uint64_t varint() {
        std::uint64_t n = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            unsigned char b = byte();
            if (shift == 63 && b > 1) malformed("number too large");
            n |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return n;
        }
        malformed("number too large");
    }

    // A count or length, refused when the rest of the file cannot hold that many items of
    // at least min_bytes each, so a declared length never causes a large allocation.
    std::size_t length(std::size_t min_bytes) {
        std::uint64_t n = varint();
        auto left = static_cast<std::uint64_t>(end_ - p_);
        if (min_bytes && n > left / min_bytes) malformed("length " + std::to_string(n) + " beyond the end of the file");
        if (!min_bytes && n > left * 8 + 1) malformed("length " + std::to_string(n) + " beyond the end of the file");
        return static_cast<std::size_t>(n);
    }

    std::string_view chars(std::size_t n) {
        if (static_cast<std::size_t>(end_ - p_) < n) malformed("truncated");
        std::string_view s(p_, n);
        p_ += n;
        return s;
    }

    double real() {
        std::string_view s = chars(8);
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[i])) << (8 * i);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    const char* p_;
    const char* end_;
    std::vector<Value> memo_;
};

}  // namespace

std::string serialize(const Value& obj, std::optional<int> protocol) {
    int p = protocol.value_or(DEFAULT_PROTOCOL);
    if (p != DEFAULT_PROTOCOL)
        throw ValueError("unsupported protocol " + std::to_string(p) + "; this build writes protocol " +
                         std::to_string(DEFAULT_PROTOCOL));
    std::string out(magic, magic_size);
    out += static_cast<char>(p);
    Encoder(out).value(obj, 0);
    return out;
}

Value deserialize(std::string_view data) {
    if (data.size() < magic_size + 1 || std::memcmp(data.data(), magic, magic_size) != 0)
        malformed("wrong magic");
    auto protocol = static_cast<unsigned char>(data[magic_size]);
    if (protocol != DEFAULT_PROTOCOL) malformed("unsupported protocol " + std::to_string(protocol));
    Decoder decoder(data.substr(magic_size + 1));
    try {
        Value v = decoder.value(0);
        if (!decoder.at_end()) malformed("data after the end of the value");
        return v;
    } catch (const ValueError&) {
        decoder.discard();
        throw;
    } catch (const Error& e) {
        // An unhashable key or a state an object refuses: still a malformed file.
        decoder.discard();
        malformed(e.what());
    } catch (const std::bad_alloc&) {
        decoder.discard();
        throw ValueError("not enough memory to load the object file");
    } catch (const std::length_error&) {
        decoder.discard();
        throw ValueError("not enough memory to load the object file");
    } catch (...) {
        decoder.discard();
        throw;
    }
}

void save_object(const Value& obj, std::optional<fs::path> path, std::optional<int> protocol) {
    std::string data = serialize(obj, protocol);
    if (!path) {
        path = now("_") + ".p";
        std::cerr << "Be sure to specify specify argument \"path\"!, saving as " << path->string() << "...\n";
    }
    detail::replace_file(*path, data);
}

Value load_object(const fs::path& path) {
    detail::File f = detail::open_file(path, "rb");
    std::string data;
    char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) data.append(buf, n);
    bool failed = std::ferror(f.get());
    f.reset();
    if (failed) throw fs::filesystem_error("cannot read file", path, std::error_code(EIO, std::generic_category()));
    return deserialize(data);
}

}  // namespace kitrel::kitrel
