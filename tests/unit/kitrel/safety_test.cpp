// Values used with themselves (aliasing), values that contain themselves (cycles) or are
// nested past the walk limit, conversions from standard containers, and file writes that
// fail part way.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "kitrel/kitrel.hpp"
#include "scratch_folder.hpp"

using kitrel::Value;
using test_support::ScratchFolder;

namespace {

// Empties the lists and dicts of a value that holds itself, so it can be freed.
void unlink_cycle(const Value& v) {
    // as_list() and as_dict() reach the container shared by all holders, so a const handle is
    // enough. Only the outermost container is emptied, which opens a ring that passes through it.
    // A tuple is left as it is, so callers pass the list inside it.
    if (v.is_list()) v.as_list().clear();
    if (v.is_dict()) v.as_dict().clear();
}

// ---- aliasing ------------------------------------------------------------------------------

struct AliasCase {
    const char* name;
    std::function<void()> run;  // does the aliased operation and checks its result
};

// In these cases the source of an operation lives inside its target, or both lie in one container.
// The value has to be taken hold of before the target lets go of its old content or the container
// moves its entries.
TEST(Aliasing, OperationsOnAValueWithPartsOfItself) {
    const std::vector<AliasCase> cases = {
        {"node = node[next] (the only holder of node)",
         [] {
             Value node = Value::dict({{"v", 1}, {"next", Value::dict({{"v", 2}, {"next", Value()}})}});
             // Assigning drops the outer dict, which is the only holder of the dict being
             // assigned.
             node = node["next"];
             EXPECT_EQ(node.at("v"), 2);
         }},
        {"copy-assign an element held only through the target",
         [] {
             Value node{1, Value{2, Value{3}}};
             const Value& inner = node.as_list()[1];
             // inner refers to a slot in the list that this assignment releases, so the slot must
             // be read before the list goes.
             node = inner;
             EXPECT_EQ(node.repr(), "[2, [3]]");
         }},
        {"move-assign an element held only through the target",
         [] {
             Value node{1, Value{2, Value{3}}};
             // The slot being moved from is itself freed with the target's old list.
             node = std::move(node.as_list()[1]);
             EXPECT_EQ(node.repr(), "[2, [3]]");
         }},
        {"self copy and self move",
         [] {
             Value l{1, "a long text that is kept on the heap"};
             Value& same = l;
             l = same;
             l = std::move(same);
             EXPECT_EQ(l.repr(), "[1, 'a long text that is kept on the heap']");
         }},
        {"d[new] = d[3] across insertions that move the entries",
         [] {
             Value d = Value::dict({{3, Value{"three"}}});
             // Both places are formed before the assignment, and inserting the new key can move
             // the entry that d[3] stands for. One entry and 100 insertions make 101.
             for (int i = 0; i < 100; ++i) d["k" + std::to_string(i)] = d[3];
             EXPECT_EQ(d.size(), 101u);
             // The same identity shows that the list was shared along the way, not copied.
             EXPECT_EQ(d.at("k99").identity(), d.at(3).identity());
         }},
        {"d[new] = d[new2] chains through two inserted keys",
         [] {
             Value d = Value::dict({{"a", 1}});
             // Step 0 reads "a" and each later step reads the key before it, so the 1 is handed
             // down from key to key as far as d[39].
             for (int i = 0; i < 40; ++i) d[i] = d[i == 0 ? Value("a") : Value(i - 1)];
             EXPECT_EQ(d.at(39), 1);
         }},
        {"list[0] = list[1] and list.append(list[0])",
         [] {
             Value l{"x", "a long text that is kept on the heap"};
             l[0] = l[1];
             // Growing the list can move its storage while the element being appended is still
             // read from it. Two elements and 50 appends make 52, with the last at index 51.
             for (int i = 0; i < 50; ++i) l.append(l[0]);
             EXPECT_EQ(l.size(), 52u);
             EXPECT_EQ(l.at(51), Value("a long text that is kept on the heap"));
         }},
        {"dict.set with a value read from the same dict",
         [] {
             Value d = Value::dict({{0, Value{0}}});
             // Each step passes on the value stored one step earlier, so all 50 keys end up with
             // the one list made for key 0.
             for (int i = 1; i < 50; ++i) d.as_dict().set(i, d.at(i - 1));
             EXPECT_EQ(d.at(49).identity(), d.at(0).identity());
         }},
        {"a place outlives its container's other holders",
         [] {
             Value d = Value::dict({{"k", 1}});
             auto place = d["k"];
             // The place keeps its dict alive by itself, so it can still be written and read after
             // d has let go of it.
             d = Value();
             place = 5;
             EXPECT_EQ(place.get(), 5);
         }},
        {"TDict entries from the same TDict",
         [] {
             kitrel::TDict t{{"a", Value{1}}};
             for (int i = 0; i < 30; ++i) t["n" + std::to_string(i)] = t["a"];
             EXPECT_EQ(t.size(), 31u);
         }},
        {"a dict stored into itself through a place",
         [] {
             Value d = Value::dict({{"a", Value::dict()}});
             // The right side is the very dict that receives the key, so it becomes its own
             // member.
             d["a"]["self"] = d["a"];
             EXPECT_EQ(d.repr(), "{'a': {'self': {...}}}");
             // The ring runs through the inner dict alone. Emptying d would leave it closed.
             unlink_cycle(d.at("a"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

TEST(Aliasing, ReadingAMissingKeyInsertsNothing) {
    Value d = Value::dict({{"a", 1}});
    // d["missing"] only names a place. The error comes when the place is read, and on the next
    // line when a second key is looked up in it.
    EXPECT_THROW((void)Value(d["missing"]), kitrel::KeyError);
    EXPECT_THROW((void)d["missing"]["deeper"], kitrel::KeyError);
    EXPECT_EQ(d.get("missing", 7), 7);
    EXPECT_EQ(d.get("missing"), Value());
    EXPECT_EQ(d.get("a", 7), 1);
    // None of the failed reads or fallbacks above has added a key.
    EXPECT_EQ(d.size(), 1u);
    // A list cannot be hashed, so forming the place fails at once, without any read or write.
    EXPECT_THROW(d[Value{1}], kitrel::TypeError);   // a key that can never be used
    Value l{1};
    EXPECT_THROW((void)Value(l[5]), kitrel::IndexError);
    // Writing past the end does not grow a list: it fails as reading does.
    EXPECT_THROW(l[5] = 1, kitrel::IndexError);
    EXPECT_THROW(Value::tuple({1})[0] = 2, kitrel::TypeError);
    EXPECT_THROW(Value(1)[0], kitrel::TypeError);
}

// ---- conversions and iteration ---------------------------------------------------------------

TEST(Conversions, StandardContainersNumbersAndPairs) {
    Value from_vector = std::vector<int>{1, 2, 3};
    EXPECT_EQ(from_vector.repr(), "[1, 2, 3]");
    Value from_texts = std::vector<std::string>{"a", "b"};
    EXPECT_EQ(from_texts.repr(), "['a', 'b']");
    // The entries arrive in the order of std::map, which sorts its keys, so 'a' comes first
    // although 'b' is written first.
    Value from_map = std::map<std::string, std::vector<double>>{{"b", {1.5}}, {"a", {}}};
    EXPECT_EQ(from_map.repr(), "{'a': [], 'b': [1.5]}");
    Value nested = Value::dict({{"xs", std::vector<int>{1}}, {"t", Value::tuple({1, "a"})}});
    EXPECT_EQ(nested.repr(), "{'xs': [1], 't': (1, 'a')}");

    std::string seen;
    for (auto& [key, value] : nested.pairs()) seen += key.str() + "=" + value.repr() + ";";
    EXPECT_EQ(seen, "xs=[1];t=(1, 'a');");
    int visits = 0;
    // Iterating a dict directly gives its keys, while pairs() gives keys with values. With nothing
    // in the dict neither loop body may run, so visits stays 0.
    for (const Value& key : Value::dict()) visits += key.size() > 0;   // an empty dict
    for (auto& [key, value] : Value::dict().pairs()) visits += key.size() > 0;
    EXPECT_EQ(visits, 0);
    EXPECT_THROW(Value{1}.pairs(), kitrel::TypeError);

    // INT64_MAX is the largest unsigned number that still fits. One more, tested below, is refused
    // instead of wrapping round to a negative integer.
    EXPECT_EQ(Value(std::uint64_t{INT64_MAX}).as_int(), INT64_MAX);
    EXPECT_EQ(Value(std::size_t{3}).as_int(), 3);
    EXPECT_EQ(Value(std::uint32_t{UINT32_MAX}).as_int(), std::int64_t{UINT32_MAX});
    EXPECT_THROW(Value(std::numeric_limits<std::uint64_t>::max()), kitrel::ValueError);
    EXPECT_THROW(Value(std::uint64_t{INT64_MAX} + 1), kitrel::ValueError);

    // A shape whose product wraps around to the data's size.
    EXPECT_THROW(Value::array({1, 2}, {(std::size_t{1} << 63) + 1, 2}), kitrel::ValueError);
}

// ---- cycles and depth ------------------------------------------------------------------------

TEST(Cycles, DisplayEqualityCopyAndObjectFiles) {
    Value l{1};
    l.append(l);
    Value d = Value::dict();
    d["self"] = d;
    Value cl = Value::list();          // a cycle through a tuple: T = (L,), L = [T]
    // A tuple is fixed once made, so the order matters: first the list, then the tuple around it,
    // and last the tuple appended to the list to close the ring.
    Value t = Value::tuple({cl});
    cl.append(t);

    EXPECT_EQ(l.repr(), "[1, [...]]");
    EXPECT_EQ(d.repr(), "{'self': {...}}");
    // This ring is shown starting from its list and then from its tuple. The dots stand where the
    // walk meets the container it began with, in that container's own brackets.
    EXPECT_EQ(cl.repr(), "[([...],)]");
    EXPECT_EQ(t.repr(), "([(...)],)");

    Value other{1};
    other.append(other);
    // Compared with itself, a ring is equal without being walked. Two separate rings of the same
    // shape never reach an end, so the comparison stops at the depth limit with an error.
    EXPECT_TRUE(l == l);
    EXPECT_THROW((void)(l == other), kitrel::RecursionError);
    Value d2 = Value::dict();
    d2["self"] = d2;
    EXPECT_THROW((void)(d == d2), kitrel::RecursionError);

    Value lc = l.deep_copy();
    // The copy must hold itself. Holding l would mean that the ring was copied for one turn only.
    EXPECT_EQ(lc.at(1).identity(), lc.identity());
    Value clc = cl.deep_copy();
    EXPECT_EQ(clc.at(0).at(0).identity(), clc.identity());
    Value tc = t.deep_copy();
    // From the copied list, two steps lead through the tuple back to the same list. The check
    // after it makes sure that this list is a new one and not cl.
    EXPECT_EQ(tc.at(0).at(0).at(0).identity(), tc.at(0).identity());
    EXPECT_NE(tc.at(0).identity(), cl.identity());

    for (const Value& v : {l, d, cl, t}) {
        SCOPED_TRACE(v.repr());
        Value back = kitrel::kitrel::deserialize(kitrel::kitrel::serialize(v));
        // The displays are compared because == on two separate rings would throw.
        EXPECT_EQ(back.repr(), v.repr());
        if (back.is_tuple()) {
            // A tuple cannot be emptied, so the ring is checked and opened at the list it holds.
            EXPECT_EQ(back.at(0).at(0).at(0).identity(), back.at(0).identity());
            unlink_cycle(back.at(0));
        } else {
            unlink_cycle(back);
        }
    }
    // t needs no entry of its own, since its ring is opened by emptying cl. For the same reason tc
    // is given by its inner list.
    for (const Value& v : {l, d, cl, other, d2, lc, clc, tc.at(0)}) unlink_cycle(v);
}

TEST(Cycles, ThroughATupleHeldOnlyByItsList) {
    Value t;
    {
        // The handle l ends with this block, so the ring can be entered only from the tuple.
        Value l = Value::list();
        t = Value::tuple({l});
        l.append(t);
    }  // only the tuple is kept: its list is held by the tuple alone
    Value copy = t.deep_copy();
    // Going from the tuple to its list and on must arrive at the copied tuple itself, not at a
    // second copy of it.
    EXPECT_EQ(copy.at(0).at(0).identity(), copy.identity());
    EXPECT_NE(copy.at(0).identity(), t.at(0).identity());
    Value back = kitrel::kitrel::deserialize(kitrel::kitrel::serialize(t));
    EXPECT_EQ(back.repr(), "([(...)],)");
    EXPECT_EQ(back.at(0).at(0).identity(), back.identity());
    for (const Value& v : {t, copy, back}) unlink_cycle(v.at(0));
}

TEST(Cycles, AWrapperHoldingItselfShowsDots) {
    Value args = Value::list();
    kitrel::Wrapper w({args});
    // The wrapper holds this same list, so appending the wrapper after it was made closes the
    // ring.
    args.append(w);
    std::string text = Value(w).str();
    EXPECT_EQ(text, "<wrapper>\nargs: [...]\nkwargs: {}");
    EXPECT_EQ(Value{Value(w)}.repr(), "[<wrapper>\nargs: [...]\nkwargs: {}]");
    Value copy = Value(w).deep_copy();
    auto copied = kitrel::Wrapper::from(copy);
    // args().at(0) is the list that was passed in, and its first element must be the copied
    // wrapper again.
    EXPECT_EQ(copied.args().at(0).at(0).identity(), copy.identity());
    Value back = kitrel::kitrel::deserialize(kitrel::kitrel::serialize(w));
    EXPECT_EQ(back.str(), text);
    for (const Value& v : {args, copied.args().at(0), kitrel::Wrapper::from(back).args().at(0)}) unlink_cycle(v);
}

TEST(Depth, ValuesNestedPastTheLimitEndWithErrorsAndAreFreed) {
    Value deep = Value::list();
    Value tail = deep;
    // The chain is built from the outside in: each new list goes into the innermost one, and tail
    // then moves down to it. The tuples below have to be built from the inside out, because they
    // cannot be changed later.
    for (int i = 0; i < 200000; ++i) {
        Value next = Value::list();
        tail.append(next);
        tail = next;
    }
    Value deep_tuple = Value::tuple();
    for (int i = 0; i < 200000; ++i) deep_tuple = Value::tuple({deep_tuple});
    EXPECT_THROW((void)deep.str(), kitrel::RecursionError);
    EXPECT_THROW((void)deep.deep_copy(), kitrel::RecursionError);
    Value deep2 = Value::list();
    tail = deep2;
    // A shorter chain is enough, as it is still far past the limit. The comparison gives up before
    // it reaches the level where the two lengths differ.
    for (int i = 0; i < 5000; ++i) {
        Value next = Value::list();
        tail.append(next);
        tail = next;
    }
    EXPECT_THROW((void)(deep == deep2), kitrel::RecursionError);
    // Serializing reports the same depth as a ValueError, unlike the display, the copy and the
    // comparison.
    EXPECT_THROW((void)kitrel::kitrel::serialize(deep), kitrel::ValueError);
    EXPECT_THROW((void)deep_tuple.hash(), kitrel::RecursionError);
    // A set needs the hash of its member, so it fails for the same reason as hash() above.
    EXPECT_THROW((void)Value::set({deep_tuple}), kitrel::RecursionError);
    // Freeing either value needs no deep stack (the test ends without a crash).
}

// ---- costs bounded by the size of the values ---------------------------------------------------

// Each level a list holding the level below twice: 1000 levels of storage, 2^999 paths.
Value doubling(int levels) {
    Value level = Value::list({1});
    // Both elements are the same list, so each step adds one list but doubles the paths: three
    // levels are three lists with four ways down to the innermost.
    for (int i = 1; i < levels; ++i) level = Value{level, level};
    return level;
}

TEST(Bounds, SharedLevelsAreComparedOnceAndNotDisplayedAtAll) {
    // 999 levels are deep enough to make following every path hopeless, yet stay below the depth
    // at which walks are refused.
    Value a = doubling(999);
    Value b = doubling(999);
    // a and b share no lists, so identity cannot settle this. It ends in reasonable time only if a
    // pair of lists already found equal is not compared again.
    EXPECT_TRUE(a == b);
    Value c = doubling(999);
    // The changed list sits two levels down and is held twice by the level above it, so the change
    // shows along each path that passes through it.
    c.at(1).at(0).as_list()[0] = Value::list({2});  // one change deep in one of the paths
    EXPECT_FALSE(a == c);
    // The copy has to keep the sharing too. Copying each path separately would need 2^998
    // innermost lists.
    EXPECT_TRUE(a == a.deep_copy());
    // Its text is longer than any memory: refused before any of it is made.
    EXPECT_THROW((void)a.str(), std::bad_alloc);
    // A chain of shared levels past the depth limit: RecursionError, as CPython's repr.
    Value chain = Value::list();
    // Holds each level of the chain, the shallowest first. A walk that skips levels it has already
    // seen would never go deep here, yet the text still nests past the limit, so it has to be
    // refused all the same.
    Value all = Value::list();
    for (int i = 0; i < 3000; ++i) {
        chain = Value{chain};
        all.append(chain);
    }
    EXPECT_THROW((void)all.str(), kitrel::RecursionError);
    EXPECT_THROW((void)chain.repr(), kitrel::RecursionError);
}

TEST(Bounds, KeysThatEqualOnlyThemselvesDoNotShareAChain) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Value d = Value::dict();
    std::vector<Value> keys;
    for (int i = 0; i < 200000; ++i) {
        // NaN is not equal to itself, so two such tuples are equal only when they are the same
        // object. The handles are kept because no newly made key could find an entry again.
        keys.push_back(Value::tuple({nan}));
        // If these keys all had the same hash, each insertion would search through the earlier
        // ones, about 200000 * 200000 / 2 = 2 * 10^10 comparisons in all.
        d[keys.back()] = i;
    }
    EXPECT_EQ(d.size(), 200000u);
    EXPECT_EQ(d.at(keys[12345]), 12345);           // each found as itself
    EXPECT_FALSE(d.contains(Value::tuple({nan})));  // and no other
    // Tuples holding one such tuple are equal through it, and hash alike.
    Value x = Value::tuple({keys[0], 1});
    // x and y are separate tuples around the same inner tuple. Equal keys must have equal hashes,
    // or the set at the end would keep both.
    Value y = Value::tuple({keys[0], 1});
    EXPECT_EQ(x, y);
    EXPECT_EQ(x.hash(), y.hash());
    EXPECT_EQ(Value::set({x, y}).size(), 1u);
}

TEST(Bounds, TuplesEachHoldingThePreviousAreSetMembers) {
    // Two keys whose index tags match are told apart by their full hashes, without
    // comparing chains 100,000 levels deep (which ends in RecursionError).
    Value s = Value::set();
    std::vector<Value> members;
    Value t = Value::tuple();
    // Each tuple is added to the set before the next one is wrapped around it, so hashing goes up
    // one level at a time. In the depth test above, a tuple nested this deep without such steps
    // ends hash() with a RecursionError.
    for (int i = 0; i < 100000; ++i) {
        t = Value::tuple({t});
        members.push_back(t);
        s.as_set().add(t);
    }
    EXPECT_EQ(s.size(), members.size());
    // ASSERT stops at the first member not found, where EXPECT could print up to 100,000 failures.
    for (const Value& m : members) ASSERT_TRUE(s.contains(m));
    Value back = kitrel::kitrel::deserialize(kitrel::kitrel::serialize(s));
    EXPECT_EQ(back.size(), members.size());
}

TEST(Bounds, TextOfATemporaryIsOwned) {
    // A view into a temporary would dangle once the statement ends, so a temporary gives an owning
    // string. A named value, which lives on, gives a view without copying.
    static_assert(std::is_same_v<decltype(Value("short").as_text()), std::string>);
    static_assert(std::is_same_v<decltype(std::declval<const Value&>().as_text()), std::string_view>);
    Value d = Value::dict({{"name", "fourteen bytes"}, {"raw", Value::bytes("\x01\x02")}});
    // The texts are used in later statements, when any handle that lived only for this one is
    // gone.
    auto name = d.at("name").as_text();
    auto raw = d.at("raw").as_bytes();
    EXPECT_EQ(name, "fourteen bytes");
    EXPECT_EQ(raw, std::string("\x01\x02"));
}

// ---- object files and texts that are not UTF-8 ----------------------------------------------

TEST(ObjectFilesText, TextsThatAreNotUtf8LoadBackEqual) {
    ScratchFolder dir{"kitrel"};
    // In order: bytes that never occur in UTF-8, an overlong form of NUL, an encoded surrogate, a
    // lead byte with nothing after it, and a run of continuation bytes with no lead.
    const std::vector<std::string> raw = {"\xff\xfe", std::string("a\xc0\x80z"), "\xed\xa0\x80", "caf\xe9",
                                          std::string(40, '\x80')};
    Value texts = Value::list();
    Value keyed = Value::dict();
    for (const auto& s : raw) {
        texts.append(Value(s));
        // Such texts must also work as keys, so their hash and equality have to survive saving and
        // loading.
        keyed[Value(s)] = s.size();
    }
    Value all{texts, keyed, "ordinary ünïcode"};
    kitrel::save_object(all, dir / "names.p");
    Value back = kitrel::load_object(dir / "names.p");
    EXPECT_EQ(back, all);
    EXPECT_EQ(back.at(0).at(0).as_text(), raw[0]);
    // UTF-8 texts keep the record older files hold: 'S', then the length.
    EXPECT_NE(kitrel::kitrel::serialize(Value("ü")).find(std::string("S\x02\xc3\xbc")), std::string::npos);
}

// ---- file writes -----------------------------------------------------------------------------

// Lowers the process's file size limit for the scope, with SIGXFSZ ignored so that a write
// past the limit fails with EFBIG instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Starting from the old limits keeps the hard limit as it was. Only the soft one is
        // lowered, so the destructor can raise it again without special rights.
        rlimit lowered = old_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        // The limit goes back first, while the signal is still ignored. The other way round, a
        // write between the two calls could end the process.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

TEST(FileWrites, AFailedWriteLeavesTheOldFileWhole) {
    ScratchFolder dir{"kitrel"};
    const std::string big(200000, 'x');
    kitrel::write("old text", dir / "t.txt");
    kitrel::save_object(Value{1, 2}, dir / "o.p");
    const std::string old_object = dir.read("o.p");
    {
        // The limit lasts for this block only, so the reads below run under the normal one.
        FileSizeLimit limit(4096);
        EXPECT_THROW(kitrel::write(big, dir / "t.txt"), std::filesystem::filesystem_error);
        EXPECT_THROW(kitrel::save_object(Value{big}, dir / "o.p"), std::filesystem::filesystem_error);
        // An append could get 4096 - 8 = 4088 bytes in before it hits the limit. The file must
        // still be the old eight bytes afterwards.
        EXPECT_THROW(kitrel::append(big, dir / "t.txt"), std::filesystem::filesystem_error);
    }
    EXPECT_EQ(dir.read("t.txt"), "old text");
    EXPECT_EQ(dir.read("o.p"), old_object);
    EXPECT_EQ(kitrel::load_object(dir / "o.p"), (Value{1, 2}));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2);  // no temporary file left behind
}

TEST(FileWrites, ReplacingKeepsModeAndLinksAppendingWritesOneMark) {
    ScratchFolder dir{"kitrel"};
    kitrel::write("a", dir / "m.txt");
    ::chmod((dir / "m.txt").c_str(), 0640);
    kitrel::write("b", dir / "m.txt");
    struct stat st {};
    ::stat((dir / "m.txt").c_str(), &st);
    // The mask leaves only the permission bits, since st_mode also holds the file type. A
    // replacement file made with default permissions would fail here.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A relative target is looked up in the link's own folder, so this link points to the m.txt
    // beside it.
    std::filesystem::create_symlink("m.txt", dir / "link.txt");
    kitrel::write("through the link", dir / "link.txt");
    // Putting a new file in place of the given path would turn the link into a regular file and
    // leave m.txt with its old text.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
    EXPECT_EQ(dir.read("m.txt"), "through the link");

    kitrel::append("a", dir / "u.txt", "utf-16");
    kitrel::append("b", dir / "u.txt", "utf-16");
    EXPECT_EQ(kitrel::read(dir / "u.txt", "utf-16"), "ab");
    // 2 + 2 * 2 = 6. If the second append wrote a mark of its own, the size would be 8.
    EXPECT_EQ(dir.read("u.txt").size(), 6u);  // one two-byte mark, two characters
    kitrel::append("c", dir / "u8.txt", "utf-8");
    kitrel::append("d", dir / "u8.txt", "utf-8");
    EXPECT_EQ(dir.read("u8.txt"), "cd");
}

// Targets that are not regular files, and names of the longest lengths: what each write
// does to them. Device nodes are made in the test's own folder (mknod needs root; as
// another user those rows are skipped), never on /dev.
TEST(FileWrites, TargetsThatAreNotRegularFilesAndLongNames) {
    ScratchFolder dir{"kitrel"};
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);  // as /dev/null
        ASSERT_EQ(::mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);  // as /dev/full
    }
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = (dir / "sock").string();
    // sun_path is an array of fixed size. The path must be strictly shorter, because the copy
    // below also takes the ending NUL.
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    // Binding is what creates the socket's entry in the folder. Nothing listens on it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::filesystem::create_symlink("fifo", dir / "to_fifo");

    enum class Expect { written_in_place, fails_and_stays };
    struct Row {
        const char* name;
        std::filesystem::file_type type;
        Expect expect;
        bool needs_root;
    };
    using std::filesystem::file_type;
    const Row rows[] = {
        {"null", file_type::character, Expect::written_in_place, true},
        {"full", file_type::character, Expect::fails_and_stays, true},  // ENOSPC, reported
        {"fifo", file_type::fifo, Expect::written_in_place, false},
        {"to_fifo", file_type::fifo, Expect::written_in_place, false},  // a link to one
        {"sock", file_type::socket, Expect::fails_and_stays, false},
    };
    const std::vector<std::pair<const char*, std::function<void(const std::filesystem::path&)>>> writes = {
        {"write", [](const std::filesystem::path& p) { kitrel::write("text", p); }},
        {"save_object", [](const std::filesystem::path& p) { kitrel::save_object(Value{1, "two"}, p); }},
    };
    for (const auto& row : rows) {
        if (row.needs_root && !root) continue;
        for (const auto& [what, run] : writes) {
            SCOPED_TRACE(std::string(row.name) + " by " + what);
            const auto target = dir / row.name;
            std::string received;
            std::thread reader;
            if (row.type == file_type::fifo) {
                // Opening a FIFO for writing waits until someone opens it for reading, so the
                // reader has to be running before the write starts.
                reader = std::thread([&] { received = kitrel::read(target); });
            }
            if (row.expect == Expect::written_in_place) {
                // A failure here must not leave the test early: destroying a thread that was not
                // joined ends the process.
                EXPECT_NO_THROW(run(target));
            }
            else EXPECT_THROW(run(target), std::filesystem::filesystem_error);
            if (reader.joinable()) {
                // received belongs to the reader until the join, so it is looked at only
                // afterwards.
                reader.join();
                EXPECT_FALSE(received.empty());
            }
            // status() follows links, so to_fifo also counts as a FIFO. A target replaced by a new
            // file would show up as regular.
            EXPECT_EQ(std::filesystem::status(target).type(), row.type);
        }
    }
    ::close(sock);

    // Names of 245 to 255 bytes (the longest the file system takes): written, replaced and
    // read back, no temporary file left; one byte more is the system's ENAMETOOLONG.
    for (std::size_t length : {245u, 250u, 254u, 255u}) {
        SCOPED_TRACE(length);
        const auto target = dir / std::string(length, 'n');
        kitrel::write("first", target);
        // The first write creates the file and this one replaces it. At 255 bytes there is no room
        // to form a temporary name by adding to the target's own.
        kitrel::write("second", target);
        EXPECT_EQ(kitrel::read(target), "second");
        kitrel::save_object(Value{1, 2}, target);
        EXPECT_EQ(kitrel::load_object(target), (Value{1, 2}));
        // Removing each target means that any regular file counted at the end is one left behind
        // by a write.
        std::filesystem::remove(target);
    }
    EXPECT_THROW(kitrel::write("x", dir / std::string(256, 'n')), std::filesystem::filesystem_error);
    int regular = 0;
    // Adds one for each regular file. The FIFO, the socket, the device nodes and the link to the
    // FIFO do not count.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) regular += e.is_regular_file();
    EXPECT_EQ(regular, 0);
}

TEST(FileWrites, APathWithANulCharacterIsRefused) {
    ScratchFolder dir{"kitrel"};
    // The length 2 has to be given, because a string made from the literal alone would stop at the
    // NUL and be empty.
    const std::filesystem::path bad = (dir.path() / "a").string() + std::string("\0b", 2);
    EXPECT_THROW(kitrel::write("x", bad), kitrel::ValueError);
    EXPECT_THROW(kitrel::append("x", bad), kitrel::ValueError);
    EXPECT_THROW((void)kitrel::read(bad), kitrel::ValueError);
    EXPECT_THROW(kitrel::save_object(Value(1), bad), kitrel::ValueError);
    EXPECT_THROW((void)kitrel::load_object(bad), kitrel::ValueError);
    EXPECT_THROW(kitrel::os::makedirs(bad), kitrel::ValueError);
    EXPECT_THROW((void)kitrel::os::listdir(bad), kitrel::ValueError);
    // System calls read a path only up to its NUL, so passing this one on would have created "a"
    // instead.
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
}

}  // namespace
