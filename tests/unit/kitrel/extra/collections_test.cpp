// Sequence comparison, parity and the dictionary reshaping helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "kitrel/collections.hpp"
#include "kitrel/errors.hpp"
#include "kitrel/files.hpp"
#include "kitrel/path.hpp"
#include "kitrel/tdict.hpp"
#include "scratch_folder.hpp"

namespace {

using namespace kitrel::kitrel;

// Checks the kitrel collection helpers on small literal values and on larger generated
// dictionaries that push tables through growth and removal. Most tests walk a table of cases and
// compare display text, because the text shows key order and number kinds that dictionary equality
// ignores. Others compare identities to tell a shared value from a copied one, or expect a certain
// error type for input that cannot be handled. The last test works on the Dict and Set tables
// directly, since the helpers depend on their order and lookup. Tests that build a dictionary
// containing itself must break that cycle before they end.
const double nan_value = std::numeric_limits<double>::quiet_NaN();
const double inf_value = std::numeric_limits<double>::infinity();

// Braces on a Value make a list, as in Value{1, 2}, so dictionaries and tuples need a spelling of
// their own in the case tables.
Value D(std::initializer_list<std::pair<Value, Value>> pairs) { return Value::dict(pairs); }
Value T(std::initializer_list<Value> items) { return Value::tuple(items); }

// Keys and values in order, which == on dictionaries ignores.
std::string ordered(const Value& d) { return d.repr(); }

// A sequence passes when no two of its elements differ, so empty and one-element sequences pass
// without any comparison. That is why a lone NaN is equal while two NaNs are not. A set first
// folds 1 and 1.0 into one member and then passes for the same reason.
TEST(Equal, SequencesOfEveryKind) {
    struct Case {
        const char* name;
        Value seq;
        bool expected;
    } cases[] = {
        {"empty list", Value::list(), true},
        {"numbers across kinds", {1, 1.0, true}, true},
        {"one differs", {1, 1, 2}, false},
        {"lists equal by elements", {Value{1, 2}, Value{1, 2}}, true},
        {"list never equals tuple", {Value{1}, T({1})}, false},
        {"nan alone", {nan_value}, true},
        {"nan is unequal to itself", {nan_value, nan_value}, false},
        {"tuple of texts", T({"a", "a"}), true},
        {"characters of a text", "aaa", true},
        {"characters differ", "aab", false},
        {"set with one member", Value::set({1, 1.0}), true},
        {"dictionaries in any order", {D({{"a", 1}, {"b", 2}}), D({{"b", 2}, {"a", 1}})}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(equal(c.seq), c.expected) << c.name;
    // The parentheses matter: Value{5} would be a list of one element, which is equal, while
    // Value(5) is a plain number and cannot be iterated.
    EXPECT_THROW(equal(Value(5)), TypeError);
}

TEST(Equal, LazyRangeStopsAtTheFirstUnequalElement) {
    std::vector<int> read;
    std::vector<int> data = {7, 7, 8, 9, 9};
    // The view logs each element as it is read, so the log shows how far equal() went and whether
    // it read anything twice.
    auto view = data | std::views::transform([&](int x) {
                    read.push_back(x);
                    return Value(x);
                });
    EXPECT_FALSE(equal(view));
    // 7 and 7 match and 8 ends the search, so neither 9 is read and no element is read a second
    // time.
    EXPECT_EQ(read, (std::vector<int>{7, 7, 8}));
    EXPECT_TRUE(equal(std::vector<Value>{}));
    EXPECT_TRUE(is_iterable(view));
    EXPECT_TRUE(equal(std::vector<std::string>{"x", "x"}));
}

TEST(Equal, LinesOfALazyReader) {
    test_support::ScratchFolder dir{"kitrel-equal"};
    std::filesystem::path file = dir / "lines.txt";
    write("x\nx\nx", file);
    EXPECT_FALSE(equal(readline(file)));  // the last line has no line feed
    // write() replaces the old content; had it appended, the file would still hold an unequal
    // line. Lines keep their line feed, so now both read as "x\n".
    write("x\nx\n", file);
    EXPECT_TRUE(equal(readline(file)));
}

// Each argument is reduced to the set of its elements, so order and repeats do not count. Having
// no arguments, or just one, is equal as well.
TEST(EqualSet, SetsOfElements) {
    EXPECT_TRUE(equal_set());
    EXPECT_TRUE(equal_set(Value{1, 2}));
    EXPECT_TRUE(equal_set("ab", "ba", "aab"));
    EXPECT_FALSE(equal_set("ab", "abc"));
    // A dictionary takes part with its keys, here 1 and 2, and 2.0 is the same element as 2.
    EXPECT_TRUE(equal_set(Value{1, 2, 2}, T({2.0, 1}), D({{1, "x"}, {2, "y"}})));
    // A text is split into characters and not into bytes; otherwise these multibyte characters
    // would not match the list.
    EXPECT_TRUE(equal_set("日本", Value{"本", "日"}));
    // Even a single argument has its elements put in a set, and a list cannot be hashed.
    EXPECT_THROW(equal_set(Value::list({Value{1}})), TypeError);
}

// Arrays must agree in shape as well as in elements: the same four numbers as 2 by 2 and as a row
// of 4 are unequal. A NaN makes an array unequal even to one that looks the same, and a plain list
// is refused though its numbers match.
TEST(EqualArray, ElementByElement) {
    Value a = Value::array({1, 2, 3});
    EXPECT_TRUE(equal_array(Value::list()));
    EXPECT_TRUE(equal_array({a, Value::array({1, 2, 3}), a}));
    EXPECT_FALSE(equal_array({a, Value::array({1, 2, 4})}));
    EXPECT_FALSE(equal_array({a, Value::array({1, 2, 3, 4})}));
    EXPECT_FALSE(equal_array({Value::array({1, 2, 3, 4}, {2, 2}), Value::array({1, 2, 3, 4}, {4})}));
    EXPECT_FALSE(equal_array({Value::array({nan_value}), Value::array({nan_value})}));
    EXPECT_THROW(equal_array({a, Value{1, 2, 3}}), TypeError);
}

// The remainder by 2 takes the sign of the divisor, so -3 gives 1 and is odd, where the C++ %
// operator would give -1. -0.5 gives 1.5, which is neither 0 nor 1, so it is neither even nor odd.
// Infinity and NaN are neither as well, so the two functions are not each other's negation.
TEST(Parity, FloorRemainder) {
    struct Case {
        Value i;
        bool even;
        bool odd;
    } cases[] = {
        {0, true, false},        {-3, false, true},        {-4, true, false},
        {3.0, false, true},      {4.0, true, false},       {2.5, false, false},
        {-0.5, false, false},    {-1.0, false, true},      {true, false, true},
        {false, true, false},    {inf_value, false, false}, {nan_value, false, false},
        {std::numeric_limits<std::int64_t>::min(), true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(iseven(c.i), c.even) << c.i.repr();
        EXPECT_EQ(isodd(c.i), c.odd) << c.i.repr();
    }
    EXPECT_THROW(iseven("2"), TypeError);
    EXPECT_THROW(isodd(Value()), TypeError);
}

// In the second case 1 is stored for 'a', then 1.0 from 'c' meets the equal key: the value becomes
// 'c', while the key keeps its first spelling and its first place. Values become keys, so a list
// among them raises TypeError.
TEST(ReverseDict, LastKeyWinsAtTheFirstPlace) {
    EXPECT_EQ(ordered(reverse_dict(D({{"a", 1}, {"b", 1}}))), "{1: 'b'}");
    EXPECT_EQ(ordered(reverse_dict(D({{"a", 1}, {"b", 2}, {"c", 1.0}}))), "{1: 'c', 2: 'b'}");
    EXPECT_EQ(ordered(reverse_dict(D({}))), "{}");
    EXPECT_THROW(reverse_dict(D({{"a", Value{1}}})), TypeError);
    EXPECT_THROW(reverse_dict(Value{1}), TypeError);
}

// A dictionary, the separator of its keys and the expected result in display form.
struct SeparatorCase {
    const char* name;
    Value in;
    std::string format;
    // Compared as text, so the order of the keys and the difference between 1 and '1' count.
    const char* expected;
};

// In the case of inner repeats, the dictionary under 'a' is flattened first. 1 and 5 join to the
// text '1.5' and replace 'x' by 'z', while the real 1.5 stays a separate key with 'y'. Prefixing
// then turns both into 'a.1.5', and the later one, 'y', wins. Flattening everything in a single
// pass would end with 'z' instead.
TEST(UnnestDict, FlattensPlainDictionaries) {
    SeparatorCase cases[] = {
        {"example", D({{"a", D({{"b", 1}, {"c", D({{"d", 2}})}})}, {"e", 3}}), ".", "{'a.b': 1, 'a.c.d': 2, 'e': 3}"},
        {"number keys become text when joined", D({{1, D({{2, 3}})}}), ".", "{'1.2': 3}"},
        {"a key at the top keeps its kind", D({{1, 2}, {T({1, 2}), 3}}), ".", "{1: 2, (1, 2): 3}"},
        {"empty dictionary vanishes", D({{"a", D({})}}), ".", "{}"},
        {"separator", D({{"a", D({{"b", 1}})}}), "::", "{'a::b': 1}"},
        {"a later equal key replaces in place", D({{"a.b", 1}, {"x", 0}, {"a", D({{"b", 2}})}}), ".",
         "{'a.b': 2, 'x': 0}"},
        // The inner dictionary settles its own repeated keys before they are prefixed.
        {"inner repeats settle first", D({{"a", D({{"1.5", "x"}, {1.5, "y"}, {1, D({{5, "z"}})}})}}), ".",
         "{'a.1.5': 'y'}"},
    };
    for (const auto& c : cases) EXPECT_EQ(ordered(unnest_dict(c.in, c.format)), c.expected) << c.name;
}

// Joined keys of every length around the inline capacity of a text (14 bytes): each must be
// the very text, found by lookup. Then a long key that comes out twice, ahead of more pairs
// than are stored at once: the result is made again level by level, and nothing is lost
// or leaked on the way.
TEST(UnnestDict, JoinedKeysAreTheTextsThemselves) {
    Value inner = D({});
    // "abcdef." has 7 characters, so the joined keys run from 7 to 23 and cross the limit of 14 at
    // n = 7. The other prefix is beyond the limit from the start. n = 0 covers an empty inner key.
    for (std::size_t n = 0; n <= 16; ++n) inner.as_dict().set(std::string(n, 'k'), static_cast<int>(n));
    Value out = unnest_dict(D({{"abcdef", inner}, {"a key longer than any inline text", inner}}));
    // Two outer keys with 17 inner keys each; a smaller count would mean that two joined keys were
    // taken for one.
    ASSERT_EQ(out.size(), 34u);
    for (const char* head : {"abcdef.", "a key longer than any inline text."}) {
        for (std::size_t n = 0; n <= 16; ++n) {
            const std::string key = head + std::string(n, 'k');
            // Looking the key up with a separately built text also checks that the joined key
            // hashes like an ordinary one.
            EXPECT_EQ(out.at(Value(key)), Value(static_cast<int>(n))) << key;
        }
    }

    const std::string long_top = "a key longer than any inline text";
    Value many = D({});
    for (int i = 0; i < 600; ++i) many.as_dict().set(i, i);
    // The first pair already has the name that the second one produces by joining, so -2 must
    // replace -1. The 600 pairs of "m" come after the repeat.
    Value twice = unnest_dict(D({{long_top + ".x", -1}, {Value(long_top), D({{"x", -2}})}, {"m", many}}));
    // The 600 keys under "m" and the one long key that came out twice.
    ASSERT_EQ(twice.size(), 601u);
    EXPECT_EQ(twice.at(Value(long_top + ".x")), Value(-2));
    EXPECT_EQ(twice.at(Value("m.599")), Value(599));
}

// Only plain dictionaries are flattened. A TDict counts as a value, and values are passed on as
// the same objects, which equal identities show and equal contents would not.
TEST(UnnestDict, TDictStaysWholeAndValuesAreShared) {
    Value inner = Value::tdict({{"b", 1}});
    Value shared{1, 2};
    Value out = unnest_dict(D({{"a", inner}, {"l", shared}}));
    EXPECT_EQ(out.as_dict().at("a").identity(), inner.identity());
    EXPECT_EQ(out.as_dict().at("l").identity(), shared.identity());
}

TEST(UnnestDict, SelfContainingDictionaryFailsCleanly) {
    Value d = D({});
    // The dictionary now holds a reference to itself, so a walk down its values never reaches an
    // end, and the calls below must give up with an Error.
    d.as_dict().set("self", d);
    EXPECT_THROW(unnest_dict(d), Error);
    EXPECT_THROW(prettify_dict(d), Error);
    d.as_dict().clear();  // break the cycle so the test does not leak
}

// Each key is split at every separator and the parts are walked from the outside in, creating
// levels as needed. ".a." has three parts, '', 'a' and '', and so makes three levels. A later
// plain 'a' replaces the whole dictionary built under 'a' before it.
TEST(NestDict, SplitsKeysIntoLevels) {
    SeparatorCase cases[] = {
        {"example", D({{"a.b", 1}, {"a.c", 2}}), ".", "{'a': {'b': 1, 'c': 2}}"},
        {"later plain key replaces", D({{"a.b", 1}, {"a", 2}}), ".", "{'a': 2}"},
        {"empty parts count", D({{".a.", 1}}), ".", "{'': {'a': {'': 1}}}"},
        {"separator", D({{"x->y", 1}, {"z", 2}}), "->", "{'x': {'y': 1}, 'z': 2}"},
        {"reverse of unnest", unnest_dict(D({{"a", D({{"b", 1}, {"c", D({{"d", 2}})}})}, {"e", 3}})), ".",
         "{'a': {'b': 1, 'c': {'d': 2}}, 'e': 3}"},
    };
    for (const auto& c : cases) EXPECT_EQ(ordered(nest_dict(c.in, c.format)), c.expected) << c.name;
}

// Neighbouring keys with the same prefix form a run that ends in one dictionary, and these cases
// interrupt, resume or deepen such runs. With the separator "aa", "xaaa" is split at the leftmost
// match, giving 'x' and 'a'. A key that is already there keeps its place and takes the new value,
// as 'b' does when it becomes 9 ahead of 'z'.
TEST(NestDict, RunsOfKeysIntoOneDictionary) {
    SeparatorCase cases[] = {
        {"a run, another walk, back to the first", D({{"a.b", 1}, {"a.c", 2}, {"x.y", 3}, {"a.d", 4}}), ".",
         "{'a': {'b': 1, 'c': 2, 'd': 4}, 'x': {'y': 3}}"},
        {"a run onto keys already there", D({{"a", D({{"b", 0}, {"z", 0}})}, {"a.b", 9}, {"a.c", 1}}), ".",
         "{'a': {'b': 9, 'z': 0, 'c': 1}}"},
        {"a deeper key after a run", D({{"a.b", 1}, {"a.c.d", 2}, {"a.e", 3}}), ".",
         "{'a': {'b': 1, 'c': {'d': 2}, 'e': 3}}"},
        {"plain keys then a nested one", D({{"p", 1}, {"q", 2}, {"p2.r", 3}}), ".",
         "{'p': 1, 'q': 2, 'p2': {'r': 3}}"},
        {"overlapping separator", D({{"xaab", 1}, {"xaac", 2}, {"xaaa", 3}}), "aa",
         "{'x': {'b': 1, 'c': 2, 'a': 3}}"},
    };
    for (const auto& c : cases) EXPECT_EQ(ordered(nest_dict(c.in, c.format)), c.expected) << c.name;

    // Long runs, more pairs than are held back at once, and the same shape back.
    Value nested = D({});
    for (int a = 0; a < 3; ++a) {
        Value inner = D({});
        // a * 1000 + b differs for every pair, for example 2005 for "k5" in "g2", so a value
        // stored in the wrong group would show.
        for (int b = 0; b < 700; ++b) inner.as_dict().set("k" + std::to_string(b), a * 1000 + b);
        nested.as_dict().set("g" + std::to_string(a), inner);
    }
    Value flat = unnest_dict(nested);
    ASSERT_EQ(flat.size(), 2100u);
    // Comparing the text also requires that groups and keys come back in their original order.
    EXPECT_EQ(ordered(nest_dict(flat)), ordered(nested));
}

// A walk can only pass through dictionaries, so a number or a list in its way raises TypeError and
// is not replaced. A key that is not text cannot be split and raises AttributeError, and an empty
// separator raises ValueError.
TEST(NestDict, Errors) {
    // A key that goes through a value stored by the run before it.
    EXPECT_THROW(nest_dict(D({{"a.b", 1}, {"a.c", 2}, {"a.b.c", 3}})), TypeError);
    EXPECT_THROW(nest_dict(D({{"a", 2}, {"a.b", 1}})), TypeError);
    EXPECT_THROW(nest_dict(D({{"a", Value{1}}, {"a.b", 1}})), TypeError);
    EXPECT_THROW(nest_dict(D({{1, 2}})), AttributeError);
    EXPECT_THROW(nest_dict(D({{"a", 1}}), ""), ValueError);
}

// The result is a new outer dictionary, but inner dictionaries are taken over by reference. A
// dotted key that leads into one therefore changes the caller's object too; callers that need it
// untouched have to copy it first.
TEST(NestDict, GoesIntoSharedDictionariesOfTheInput) {
    Value inner = D({});
    Value d = D({{"a", inner}, {"a.b", 1}});
    Value out = nest_dict(d);
    EXPECT_EQ(ordered(out), "{'a': {'b': 1}}");
    EXPECT_EQ(ordered(inner), "{'b': 1}");  // the dictionary inside d received the pair
    // Pairs stored before a failing key stay stored.
    Value received = D({});
    // "n" is stored as 3, so "n.z" cannot go through it. By then "r.x" and "r.y" have been written
    // into the shared dictionary, and they are not undone.
    EXPECT_THROW(nest_dict(D({{"r", received}, {"r.x", 1}, {"r.y", 2}, {"n", 3}, {"n.z", 4}})), TypeError);
    EXPECT_EQ(ordered(received), "{'x': 1, 'y': 2}");
    Value t = Value::tdict();
    // A walk may enter a TDict, although unnest_dict leaves one whole.
    EXPECT_EQ(ordered(nest_dict(D({{"t", t}, {"t.x", 1}}))), "{'t': {'x': 1}}");
}

TEST(NestDict, DictionariesThatContainThemselves) {
    // a.b makes A contain itself; a.b.b then replaces that inner A by 5, so a.b.b.c can no
    // longer go through it.
    Value a = D({});
    Value d = D({{"a", a}, {"a.b", a}, {"a.b.b", 5}, {"a.b.b.c", 1}});
    EXPECT_THROW(nest_dict(d), TypeError);
    // The 5 took the place of the reference from A to itself, so the cycle is gone and this
    // dictionary needs no clear().
    EXPECT_EQ(ordered(a), "{'b': 5}");

    // Growing the dictionary being read is refused.
    Value self = D({});
    self.as_dict().set("s", self);
    // Walking "s.new" goes through "s" back to the same dictionary, so "new" would be added to the
    // one being iterated.
    self.as_dict().set("s.new", 1);
    EXPECT_THROW(nest_dict(self), Error);
    self.as_dict().clear();  // break the cycle so the test does not leak
}

// With a key name, each inner dictionary is preceded by a pair holding its outer key. For 'y' that
// pair is first {'id': 'y'}, then the inner 'id' replaces the value by 5 in the same first place.
// Without a name the outer keys are dropped. 0 and the empty text are names like any other and do
// not mean that none was given.
TEST(NestdictToList, KeyPairFirst) {
    Value d = D({{"x", D({{"k", 1}})}, {"y", D({{"id", 5}, {"m", 2}})}});
    EXPECT_EQ(nestdict_to_list(d, "id").repr(), "[{'id': 'x', 'k': 1}, {'id': 5, 'm': 2}]");
    EXPECT_EQ(nestdict_to_list(d).repr(), "[{'k': 1}, {'id': 5, 'm': 2}]");
    EXPECT_EQ(nestdict_to_list(D({{"x", D({})}}), 0).repr(), "[{0: 'x'}]");
    EXPECT_EQ(nestdict_to_list(D({{"x", D({})}}), "").repr(), "[{'': 'x'}]");
    // A TDict is refused here like any value that is not a plain dictionary.
    EXPECT_THROW(nestdict_to_list(D({{"x", Value::tdict({{"k", 1}})}})), AssertionError);
    EXPECT_THROW(nestdict_to_list(D({{"x", 1}})), AssertionError);
}

TEST(UpdateLd, UpdatesADeepCopy) {
    Value shared{9};
    Value ld{D({{"a", 1}, {"b", 2}}), D({{"c", 3}})};
    Value out = update_ld(ld, D({{"b", 20}, {"z", shared}}));
    EXPECT_EQ(out.repr(), "[{'a': 1, 'b': 20, 'z': [9]}, {'c': 3, 'b': 20, 'z': [9]}]");
    EXPECT_EQ(ld.repr(), "[{'a': 1, 'b': 2}, {'c': 3}]");
    // Only the list of dictionaries is copied deeply. The values of the update are stored as they
    // are, so both result dictionaries hold the same list as the caller.
    EXPECT_EQ(out.at(0).at(Value("z")).identity(), shared.identity());
    EXPECT_THROW(update_ld(Value{1}, D({})), AttributeError);
}

// Each rename takes the old entry out and stores its value under the new key. Renaming 'a' to 'b'
// thus overwrites 2 with 1 in b's place, and renaming 'a' to itself moves it to the end. Without
// the in-place flag the input keeps its content and order.
TEST(UpdateKeys, RenamesInOrder) {
    struct Case {
        Value d;
        Value d_key;
        const char* expected;
    } cases[] = {
        {D({{"a", 1}, {"b", 2}}), D({{"a", "b"}}), "{'b': 1}"},
        {D({{"a", 1}, {"b", 2}}), D({{"a", "c"}}), "{'b': 2, 'c': 1}"},
        {D({{"a", 1}, {"b", 2}}), D({{"a", "a"}}), "{'b': 2, 'a': 1}"},
        {D({{"a", 1}, {"b", 2}, {"c", 3}}), D({{"c", "a"}, {"b", "x"}}), "{'a': 3, 'x': 2}"},
    };
    for (const auto& c : cases) {
        std::string before = ordered(c.d);
        EXPECT_EQ(ordered(update_keys(c.d, c.d_key)), c.expected);
        EXPECT_EQ(ordered(c.d), before);
    }
}

TEST(UpdateKeys, InplaceKeepsRenamesBeforeAFailure) {
    Value d = D({{"a", 1}, {"b", 2}});
    try {
        update_keys(d, D({{"a", "c"}, {"missing", "x"}}), true);
        FAIL() << "expected KeyError";
    } catch (const KeyError& e) {
        EXPECT_EQ(e.key(), Value("missing"));
    }
    // Renames are applied one by one, so the one before the missing key stays in effect after the
    // KeyError.
    EXPECT_EQ(ordered(d), "{'b': 2, 'c': 1}");
    Value same = update_keys(d, D({{"b", "z"}}), true);
    EXPECT_EQ(same.identity(), d.identity());
}

// Equal keys of different kinds share one list under the spelling seen first: 2 comes before 2.0,
// so the key shows as 2. Texts sort by code point, which puts 'B' before 'b' and 'é' last. None
// works as the only key because nothing has to be ordered against it.
TEST(MergeDict, SortedKeysAndListsInOrder) {
    struct Case {
        const char* name;
        Value ld;
        const char* expected;
    } cases[] = {
        {"example", {D({{"b", 1}, {"a", 2}}), D({{"a", 3}})}, "{'a': [2, 3], 'b': [1]}"},
        {"empty", Value::list(), "{}"},
        {"numbers across kinds", {D({{2, "x"}, {1.5, "y"}}), D({{true, "z"}, {2.0, "w"}})},
         "{True: ['z'], 1.5: ['y'], 2: ['x', 'w']}"},
        {"tuples element by element", Value::list({D({{T({1, "b"}), 1}, {T({1, "a"}), 2}, {T({0, 9}), 3}})}),
         "{(0, 9): [3], (1, 'a'): [2], (1, 'b'): [1]}"},
        {"texts by code point", Value::list({D({{"b", 1}, {"B", 2}, {"é", 3}})}), "{'B': [2], 'b': [1], 'é': [3]}"},
        {"a single key of any kind", {D({{Value(), 1}}), D({{Value(), 2}})}, "{None: [1, 2]}"},
        {"long and short texts",
         {D({{"a key longer than fourteen", 1}, {"k", 2}}),
          D({{"a key longer than fourteen", 3}, {"a key longer than fourteeN", 4}, {"k", 5}})},
         "{'a key longer than fourteeN': [4], 'a key longer than fourteen': [1, 3], 'k': [2, 5]}"},
    };
    for (const auto& c : cases) EXPECT_EQ(ordered(merge_dict(c.ld)), c.expected) << c.name;
    // Many distinct keys, each seen in several dictionaries.
    Value ld = Value::list();
    // The 100 "key" names come round three times, key7 at i = 7, 107 and 207, while the 300 "x"
    // names occur once each, which makes 400 keys.
    for (int i = 0; i < 300; ++i) ld.append(D({{"key" + std::to_string(i % 100), i}, {"x" + std::to_string(i), i}}));
    Value merged = merge_dict(ld);
    EXPECT_EQ(merged.size(), 400u);
    EXPECT_EQ(merged.at(Value("key7")).repr(), "[7, 107, 207]");
    EXPECT_EQ(merged.at(Value("x299")).repr(), "[299]");
    Path a("a"), b("b");
    EXPECT_EQ(ordered(merge_dict(Value::list({D({{b.value(), 1}, {a.value(), 2}})}))),
              "{kitrel.Path(a): [2], kitrel.Path(b): [1]}");
}

// Keys repeat in the same order, rotate, change order, go missing, come back after removal
// (removed entries stay in a dictionary's storage) and are equal across kinds; each merged
// list must hold the values of its key in the order of the dictionaries, the values
// themselves (shared lists stay shared).
TEST(MergeDict, AgreesWithAModelWhateverTheKeyOrder) {
    const std::string long_key = "a key longer than fourteen bytes";
    // Both pools have ten entries because the orders below hold positions 0 to 9. In the second
    // pool 1, 1.0 and true are one key, which leaves eight distinct keys. "fourteen bytes" sits
    // exactly on the inline limit.
    const std::vector<std::vector<Value>> pools = {
        {"k0", "k1", "k2", "k3", "k4", "k5", Value(long_key), Value(long_key + "!"), "", "fourteen bytes"},
        {0, 1, 2.5, -3, 4, 1.0, true, 7, 8, 9.5},
    };
    for (const auto& pool : pools) {
        std::vector<std::vector<std::size_t>> orders;
        for (int round = 0; round < 3; ++round) orders.push_back({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});  // records
        for (std::size_t r = 0; r < 10; ++r) {  // rotated
            std::vector<std::size_t> o;
            // 3 and 10 have no common factor, so each position comes up once; r = 0 gives 0, 3, 6,
            // 9, 2, 5, 8, 1, 4, 7.
            for (std::size_t j = 0; j < 10; ++j) o.push_back((r + 3 * j) % 10);
            orders.push_back(o);
        }
        orders.push_back({9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
        orders.push_back({0, 2, 4, 1, 9});
        orders.push_back({});
        orders.push_back({3});
        orders.push_back({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        // A fixed seed repeats the same sequence on every run with the same C library, so a
        // failure can be reproduced.
        std::srand(7);
        for (int i = 0; i < 30; ++i) {  // random subsets in random order
            std::vector<std::size_t> o;
            for (std::size_t j = 0; j < 10; ++j) {
                if (std::rand() % 3) o.push_back(j);
            }
            // Swaps each place, from the last down, with a random one at or before it, which
            // shuffles without losing or repeating a position.
            for (std::size_t j = o.size(); j > 1; --j) std::swap(o[j - 1], o[std::rand() % j]);
            orders.push_back(o);
        }
        Value ld = Value::list();
        // A linear search by == keeps the model independent of the hashing and sorting that
        // merge_dict is checked for.
        std::vector<std::pair<Value, List>> model;  // keys by ==, in first-seen order
        Value shared = Value{1, 2};
        int n = 0;
        for (const auto& order : orders) {
            Value d = Value::dict();
            if (n % 4 == 1) {  // a removed entry ahead of the others
                d.set_item("removed", 0);
                d.as_dict().erase(Value("removed"));
            }
            for (std::size_t j : order) {
                // Every fifth dictionary stores the one shared list. The other values name their
                // origin: 307 is position 7 of dictionary 3.
                Value v = n % 5 == 0 ? shared : Value(n * 100 + static_cast<int>(j));
                if (d.contains(pool[j])) continue;  // 1, 1.0 and true are one key
                d.set_item(pool[j], v);
            }
            // The model is filled from the finished dictionary, so keys that fell together count
            // once, as they do for merge_dict.
            for (const auto& [k, v] : d.pairs()) {
                auto it = std::find_if(model.begin(), model.end(), [&](const auto& m) { return m.first == k; });
                if (it == model.end()) it = model.insert(model.end(), {k, List{}});
                it->second.push_back(v);
            }
            ld.append(d);
            ++n;
        }
        Value merged = merge_dict(ld);
        ASSERT_EQ(merged.size(), model.size());
        for (const auto& [k, values] : model) {
            Value got = merged.at(k);
            ASSERT_EQ(got.size(), values.size()) << k.repr();
            for (std::size_t i = 0; i < values.size(); ++i) {
                EXPECT_TRUE(got.at(static_cast<std::int64_t>(i)).identical(values[i])) << k.repr() << " #" << i;
            }
        }
        Value previous;
        for (const Value& k : merged) {
            // The first key has no predecessor. The strict comparison also rules out equal keys
            // standing side by side.
            if (!previous.is_none()) {
                EXPECT_TRUE(previous < k) << previous.repr() << " " << k.repr();
            }
            previous = k;
        }
    }
}

// Keys are compared only while sorting, so mixed kinds fail even when they come from different
// dictionaries. (1, 'a') and (1, 2) tie on the first element and then fail on 'a' against 2.
TEST(MergeDict, KeysThatCannotBeOrdered) {
    EXPECT_THROW(merge_dict({D({{1, "x"}}), D({{"a", "y"}})}), TypeError);
    EXPECT_THROW(merge_dict(Value::list({D({{Value(), 1}, {1, 2}})})), TypeError);
    EXPECT_THROW(merge_dict(Value::list({D({{T({1, "a"}), 1}, {T({1, 2}), 2}})})), TypeError);
    EXPECT_THROW(merge_dict(Value::list({Value{1}})), TypeError);
    // Reals that are not a number make the order inconsistent but must not break the sort.
    Value many = Value::list();
    // Multiples of 3 give 34 ordinary keys and the other 66 are NaN, spread among them so that the
    // sort keeps meeting them.
    for (int i = 0; i < 100; ++i) many.append(D({{i % 3 ? Value(nan_value) : Value(i), i}}));
    Value merged = merge_dict(many);
    EXPECT_EQ(merged.size(), 100u);  // every NaN key is a key of its own
    for (const auto& entry : merged.as_dict()) EXPECT_EQ(entry.value.size(), 1u) << entry.key.repr();
}

// The first element fixes the number of positions. A shorter one after it adds nothing to the
// later lists, while a longer one raises IndexError, as does an empty input, which has no first
// element. Lists and texts are read by position just like tuples.
TEST(MergeTuple, ListsByPosition) {
    EXPECT_EQ(merge_tuple({T({1, "a"}), T({2, "b"})}).repr(), "([1, 2], ['a', 'b'])");
    EXPECT_EQ(merge_tuple({T({1, 2}), T({3})}).repr(), "([1, 3], [2])");
    EXPECT_EQ(merge_tuple({Value{1}, "x"}).repr(), "([1, 'x'],)");
    EXPECT_EQ(merge_tuple(Value::list({T({})})).repr(), "()");
    EXPECT_THROW(merge_tuple({T({1}), T({2, 3})}), IndexError);
    EXPECT_THROW(merge_tuple(Value::list()), IndexError);
}

// Each level adds two spaces to the starting indent. An empty inner dictionary still gives its key
// line and then an empty line, so {'a': {}, 'b': 1} becomes "a:", a blank line and "b: 1". A TDict
// is printed on the line of its key and not opened up.
TEST(PrettifyDict, IndentedLines) {
    struct Case {
        Value d;
        int indent;
        const char* expected;
    } cases[] = {
        {D({{"a", 1}, {"b", D({{"c", 2}, {"d", D({{"e", 3}})}})}}), 0, "a: 1\nb:\n  c: 2\n  d:\n    e: 3"},
        {D({}), 0, ""},
        {D({{"a", D({})}}), 0, "a:\n"},
        {D({{"a", D({})}, {"b", 1}}), 0, "a:\n\nb: 1"},
        {D({{1, "x"}, {"t", Value::tdict({{"k", 1}})}}), 2, "  1: x\n  t: {'k': 1}"},
        {D({{"l", Value{"x", 1.5}}}), 0, "l: ['x', 1.5]"},
    };
    for (const auto& c : cases) EXPECT_EQ(prettify_dict(c.d, c.indent), c.expected);
}

TEST(IsIterable, ByKind) {
    for (Value v : {Value("x"), Value::bytes("x"), Value{1}, T({}), Value::set(), D({}), Value::tdict(),
                    Value::array({1})}) {
        EXPECT_TRUE(is_iterable(v)) << v.type_name();
    }
    for (Value v : {Value(), Value(true), Value(1), Value(1.5), Path("a").value()}) {
        EXPECT_FALSE(is_iterable(v)) << v.type_name();
    }
    // A C++ range counts as iterable even when it has no elements.
    EXPECT_TRUE(is_iterable(std::vector<int>{}));
}

}  // namespace

namespace {

using namespace kitrel::kitrel;

// The dictionary index keeps hash tags and grows without rehashing; every key must stay
// findable through growth, removals, compaction and reserve.
TEST(DictTable, KeysStayFindableThroughGrowthRemovalAndReserve) {
    Dict d;
    // Far fewer than the 3000 keys that follow, so the table also has to grow on its own.
    d.reserve(50);
    for (int i = 0; i < 3000; ++i) d.set(Value("k" + std::to_string(i)), i);
    // Takes out the even keys, which leaves 1500 texts with gaps between them; the 2000 integers
    // below bring the size to 3500.
    for (int i = 0; i < 3000; i += 2) ASSERT_TRUE(d.erase(Value("k" + std::to_string(i))));
    for (int i = 3000; i < 5000; ++i) d.set(Value(i), i);  // integer keys after the texts
    d.reserve(20000);
    for (int i = 0; i < 3000; ++i) {
        const Value* v = d.find(Value("k" + std::to_string(i)));
        if (i % 2) {
            ASSERT_NE(v, nullptr) << i;
            EXPECT_EQ(*v, Value(i));
        } else {
            EXPECT_EQ(v, nullptr) << i;
        }
    }
    for (int i = 3000; i < 5000; ++i) ASSERT_NE(d.find(Value(i)), nullptr) << i;
    EXPECT_EQ(d.size(), 3500u);
    EXPECT_EQ(d.begin()->key, Value("k1"));  // insertion order survives compaction

    // set_all stores as set() one pair after another does, into a table with removed entries.
    Dict one_by_one;
    Dict together;
    std::vector<Dict::Entry> pairs;
    for (Dict* t : {&one_by_one, &together}) {
        // After this, both tables hold 0 to 39 without the multiples of 3, so later keys meet
        // present, removed and new entries.
        for (int i = 0; i < 40; ++i) t->set(Value(i), i);
        for (int i = 0; i < 40; i += 3) t->erase(Value(i));
    }
    for (int i = 0; i < 500; ++i) {
        // Mixes reals from 0.0 to 55.0, booleans and repeating texts. 5.0 meets the stored 5, true
        // meets 1, and 0.0 meets the removed 0, so equality across kinds is exercised together
        // with reuse after removal.
        Value key = i % 5 == 0 ? Value(static_cast<double>(i % 60)) : i % 5 == 1 ? Value(i % 60 == 1) : Value("t" + std::to_string(i % 97));
        pairs.push_back({key, i});
        one_by_one.set(key, i);
    }
    together.set_all(pairs);
    // The text also shows insertion order and which spelling of an equal key was kept, both of
    // which == would ignore.
    EXPECT_EQ(Value(std::move(together)).repr(), Value(std::move(one_by_one)).repr());
    // A key that cannot be hashed stops it where set() would: the pairs before it are stored.
    Dict partial;
    // Value{1} is a list and cannot be hashed, so the third pair fails and "c" is never reached.
    std::vector<Dict::Entry> with_list{{Value("a"), 1}, {Value("b"), 2}, {Value{1}, 3}, {Value("c"), 4}};
    EXPECT_THROW(partial.set_all(with_list), TypeError);
    EXPECT_EQ(Value(std::move(partial)).repr(), "{'a': 1, 'b': 2}");

    Set s;
    for (int i = 0; i < 100; ++i) s.add(Value(i * 0.5));
    s.reserve(1000);
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(s.contains(Value(i * 0.5))) << i;
    EXPECT_TRUE(s.contains(Value(1)));  // 1 == 1.0 == 2 * 0.5
}

}  // namespace
