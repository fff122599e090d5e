// Value: equality and hashing across kinds, sharing, dict and set behaviour, deep copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "kitrel/kitrel.hpp"

using kitrel::Value;
using kitrel::Dict;

namespace {

// One row of the equality table: two operands, the expected answer and a name that appears in
// failure messages.
struct EqCase {
    const char* name;
    Value a;
    Value b;
    bool equal;
};

TEST(ValueEquality, TableAcrossKinds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A dict that keeps the place of a removed entry, and a list reached from two dicts
    // (the same list is equal to itself even with a NaN inside).
    Value with_removed = Value::dict();
    // Ten keys, k0 to k9, lose k1, and the table compares the result with a dict built directly
    // from the other nine.
    for (int i = 0; i < 10; ++i) with_removed["k" + std::to_string(i)] = i;
    with_removed.as_dict().erase("k1");
    Value nan_list{nan};
    // Lists of records (dicts holding lists and dicts), equal and differing in the last one.
    auto records = [](int last) {
        Value l = Value::list({});
        // Only the record with i equal to 39 uses the argument. records(39) therefore gives n the
        // value 39 there, while records(-1) differs from it in that one deeply nested number,
        // after 39 equal records.
        for (int i = 0; i < 40; ++i)
            l.append(Value::dict({{"id", i}, {"tags", Value{"a", i}}, {"meta", {{"n", i == 39 ? last : i}}}}));
        return l;
    };
    // The big integer is 2^53 + 1, which becomes 2^53 when converted to a double, so comparing
    // both sides as reals would wrongly call them equal. In the row of list numbers, true + 1 is
    // the plain integer 2.
    const std::vector<EqCase> cases = {
        {"int-real", 1, 1.0, true},
        {"int-true", 1, true, true},
        {"real-true", 1.0, true, true},
        {"zero-false", 0, false, true},
        {"negzero-zero", -0.0, 0, true},
        {"int-real-fraction", 1, 1.5, false},
        {"big int vs rounded real", (std::int64_t{1} << 53) + 1, static_cast<double>(std::int64_t{1} << 53), false},
        {"nan-nan", nan, nan, false},
        {"text-text", "ab", "ab", true},
        {"text-bytes", "ab", Value::bytes("ab"), false},
        {"long texts", std::string(40, 'x'), std::string(40, 'x'), true},
        {"bytes-bytes", Value::bytes("\x01"), Value::bytes("\x01"), true},
        {"none-none", Value(), Value(), true},
        {"none-false", Value(), false, false},
        {"text-int", "1", 1, false},
        {"list-list numbers", Value{1, 2.0}, Value{1.0, true + 1}, true},
        {"list-tuple", Value{1, 2}, Value::tuple({1, 2}), false},
        {"tuple-tuple", Value::tuple({1, "a"}), Value::tuple({1.0, "a"}), true},
        {"list length", Value{1}, Value{1, 1}, false},
        {"dict order ignored", Value::dict({{"a", 1}, {"b", 2}}), Value::dict({{"b", 2}, {"a", 1}}), true},
        {"dict value differs", Value::dict({{"a", 1}}), Value::dict({{"a", 2}}), false},
        {"dict key kinds", Value::dict({{1, "x"}}), Value::dict({{1.0, "x"}}), true},
        {"tdict equals dict", Value::tdict({{"a", 1}}), Value::dict({{"a", 1}}), true},
        {"dict order differs midway", Value::dict({{"a", 1}, {"b", 2}, {"c", 3}}),
         Value::dict({{"a", 1}, {"c", 3}, {"b", 2}}), true},
        {"dict key differs after equal ones", Value::dict({{"a", 1}, {"b", 2}}), Value::dict({{"a", 1}, {"c", 2}}),
         false},
        {"dict with removed entries", with_removed, Value::dict({{"k0", 0}, {"k2", 2}, {"k3", 3}, {"k4", 4}, {"k5", 5},
                                                                 {"k6", 6}, {"k7", 7}, {"k8", 8}, {"k9", 9}}), true},
        {"nan in two dicts", Value::dict({{"x", nan}}), Value::dict({{"x", nan}}), false},
        {"one list holding nan in two dicts", Value::dict({{"x", nan_list}}), Value::dict({{"x", nan_list}}), true},
        {"lists of records", records(39), records(39), true},
        {"lists of records, last differs", records(39), records(-1), false},
        {"set members", Value::set({1, 2, 3}), Value::set({3, 2, 1.0}), true},
        {"set-dict", Value::set({}), Value::dict({}), false},
        {"array", Value::array({1, 2}), Value::array({1, 2}), true},
        {"array shape", Value::array({1, 2}), Value::array({1, 2}, {2, 1}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        // Each pair is tried both ways round, since operands of different kinds could take
        // different paths.
        EXPECT_EQ(c.b == c.a, c.equal) << c.name << " (reversed)";
        // Equal values must hash alike, or a dict could miss a key written as 1 and looked up as
        // 1.0. Lists, dicts and other unhashable kinds skip this check.
        if (c.equal && c.a.hashable()) {
            EXPECT_EQ(c.a.hash(), c.b.hash()) << c.name;
        }
    }
}

// Texts of every length up to past the inline capacity are the same value however they are
// made: from characters, from a std::string copied or moved in (also one with far more room
// than characters), as the text reads back, its length and hash, and as a key.
TEST(ValueText, SameValueHoweverMade) {
    for (std::size_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 13, 14, 15, 16, 31, 100}) {
        std::string chars;
        // Cycles through a to z, so index 26 is an a again. Each character is one byte, which lets
        // n serve as both the byte count and the expected size().
        for (std::size_t i = 0; i < n; ++i) chars += static_cast<char>('a' + i % 26);
        const Value from_view = Value(std::string_view(chars));
        // Separate strings are made to be moved from, so chars stays intact for the comparisons
        // below.
        std::string moved = chars;
        std::string roomy = chars;
        // Leaves far more capacity than content, even for the empty text, where at least 64
        // characters are reserved.
        roomy.reserve(4 * n + 64);
        const std::vector<Value> made = {Value(chars), Value(std::move(moved)), Value(std::move(roomy)),
                                         Value(chars.c_str())};
        for (const Value& v : made) {
            EXPECT_EQ(v.as_text(), chars) << n;
            EXPECT_EQ(v.size(), n);
            EXPECT_EQ(v, from_view) << n;
            EXPECT_EQ(v.hash(), from_view.hash()) << n;
        }
        Value d = Value::dict({{from_view, 1}});
        // The key was made from a view and is looked up with the value made by moving a string in.
        EXPECT_TRUE(d.contains(made[1])) << n;
    }
}

TEST(ValueEquality, EqualNumbersAreOneKey) {
    Value d = Value::dict({});
    // All three keys equal 1, so the later two writes replace the value but leave the stored key
    // as the integer.
    d[1] = "int";
    d[1.0] = "real";
    d[true] = "bool";
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d.as_dict().begin()->key.kind(), kitrel::Kind::integer);  // the first key stays
    EXPECT_EQ(d.at(1), Value("bool"));

    // The members left are 1, 2 and one tuple, because tuples with equal items are equal as well.
    Value s = Value::set({1, 1.0, true, 2, Value::tuple({1, 2}), Value::tuple({1.0, 2})});
    EXPECT_EQ(s.size(), 3u);
    EXPECT_TRUE(s.contains(2.0));
}

TEST(ValueEquality, UnhashableKindsAreRefused) {
    Value d = Value::dict({});
    // The tuple is refused because of the list inside it, even though tuples of plain values can
    // be hashed.
    for (const Value& key : {Value{1}, Value::dict({}), Value::set({}), Value::tuple({1, Value{2}}),
                             Value::array({1})}) {
        EXPECT_FALSE(key.hashable());
        // Indexing would insert a missing key, so this path has to refuse it just as building a
        // set does.
        EXPECT_THROW(d[key], kitrel::TypeError) << key.repr();
        EXPECT_THROW(Value::set({key}), kitrel::TypeError) << key.repr();
    }
    try {
        (void)Value{1}.hash();
        FAIL();
    } catch (const kitrel::TypeError& e) {
        EXPECT_STREQ(e.what(), "unhashable type: 'list'");
    }
}

TEST(ValueOrdering, NumbersTextsTuplesAndMixedKinds) {
    EXPECT_TRUE(Value(1) < Value(1.5));
    EXPECT_TRUE(Value(false) < Value(1));
    // These are 2^53 and 2^53 + 1. Converted to doubles they would be equal, so integers have to
    // be compared as integers.
    EXPECT_TRUE(Value(std::int64_t{9007199254740992}) < Value(std::int64_t{9007199254740993}));
    // Texts order by character code, which puts capitals before small letters.
    EXPECT_TRUE(Value("B") < Value("a"));
    EXPECT_TRUE(Value::tuple({1, "a"}) < Value::tuple({1, "b"}));
    // When one tuple is the beginning of the other, the shorter one comes first.
    EXPECT_TRUE(Value::tuple({1}) < Value::tuple({1, 0}));
    EXPECT_THROW((void)(Value("a") < Value(1)), kitrel::TypeError);
    // None has no order, not even against itself, although it equals itself.
    EXPECT_THROW((void)(Value() < Value()), kitrel::TypeError);
    try {
        (void)(Value(1) < Value("a"));
    } catch (const kitrel::TypeError& e) {
        EXPECT_STREQ(e.what(), "'<' not supported between instances of 'int' and 'str'");
    }
}

TEST(ValueSharing, ChangeableKindsAreSharedImmutableOnesCopied) {
    Value list{1, 2};
    Value holder = Value::dict({{"l", list}});
    // The dict holds the same list and not a copy, so an append through it shows up in `list`.
    holder["l"].append(3);
    EXPECT_EQ(list, (Value{1, 2, 3}));

    Value alias = list;
    // Assigning a Value makes a second handle to the same list, so this write is visible through
    // both.
    alias[0] = "x";
    EXPECT_EQ(list.at(0), Value("x"));
    EXPECT_EQ(list.identity(), alias.identity());

    Value text = std::string(30, 'a');
    Value copy = text;
    EXPECT_EQ(copy.as_text(), std::string(30, 'a'));
    EXPECT_EQ(text.identity(), nullptr);  // immutable kinds have no identity
}

TEST(Dict, InsertionOrderOverwriteEraseAndReinsert) {
    Value d = Value::dict({});
    // More than the direct-search size, so the index is exercised too.
    for (int i = 0; i < 40; ++i) d[i] = i * 10;
    // Overwriting keeps the key in its old place, while erasing 0 and storing it again below moves
    // it to the end.
    d[5] = "five";
    ASSERT_TRUE(d.as_dict().erase(0));
    ASSERT_TRUE(d.as_dict().erase(20));
    EXPECT_FALSE(d.as_dict().erase(1000));
    d[0] = "back";
    std::vector<Value> keys;
    for (const Value& k : d) keys.push_back(k);
    // Forty keys minus 0 and 20, plus 0 again, make 39.
    ASSERT_EQ(keys.size(), 39u);
    EXPECT_EQ(keys.front(), Value(1));
    // Key 0 has left the front, so the order starts at 1 and key 5 sits at place 4.
    EXPECT_EQ(keys[4], Value(5));
    EXPECT_EQ(keys.back(), Value(0));
    EXPECT_EQ(d.at(5), Value("five"));
    EXPECT_FALSE(d.contains(20));
    // Looks up integer keys with reals, so equal numbers must also be found through the index.
    for (int i = 1; i < 40; ++i) EXPECT_TRUE(d.contains(static_cast<double>(i)) == (i != 20)) << i;

    // Erasing most entries compacts the table and keeps the order.
    for (int i = 1; i < 35; ++i) d.as_dict().erase(i);
    keys.assign(d.begin(), d.end());
    EXPECT_EQ(keys, (std::vector<Value>{35, 36, 37, 38, 39, 0}));
}

// A dict against a plain model of it (insertion-ordered pairs) through growth of its index,
// overwrites, removals, compaction and batches stored by set_all, with keys of two kinds.
TEST(Dict, AgreesWithAModelThroughGrowthRemovalAndBatches) {
    Value d = Value::dict({});
    // A reference into the value d, so later calls on dict change d itself.
    Dict& dict = d.as_dict();
    std::vector<std::pair<Value, int>> model;
    // Applies the dict's own rules in the simplest way: a linear search, an overwrite in place
    // when the key exists, and otherwise an append at the end.
    auto model_set = [&](const Value& key, int value) {
        for (auto& [k, v] : model)
            if (k == key) return void(v = value);
        model.emplace_back(key, value);
    };
    // Multiples of 3 become texts and the rest integers, so 6 gives key-6 as a text and 7 gives
    // the number 7.
    auto key_of = [](unsigned n) { return n % 3 == 0 ? Value("key-" + std::to_string(n)) : Value(n); };
    // A fixed seed makes each run repeat the same operations; the unsigned arithmetic below wraps
    // by definition.
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 300; ++i) {
            const unsigned n = next() % 500;
            dict.set(key_of(n), i);
            model_set(key_of(n), i);
        }
        std::vector<Dict::Entry> batch;
        for (int i = 0; i < 200; ++i) {
            // Batch keys reach up to 699, while single writes and removals stay below 500. Keys
            // from 500 up are therefore never removed, and they pile up from round to round.
            const unsigned n = next() % 700;
            batch.push_back({key_of(n), Value(-i)});
            // A batch can contain the same key twice. The model takes its entries in order, so
            // set_all() has to let the last one win as well.
            model_set(key_of(n), -i);
        }
        dict.set_all(batch);
        for (int i = 0; i < 250; ++i) {
            const unsigned n = next() % 500;
            const auto at = std::find_if(model.begin(), model.end(), [&](const auto& p) { return p.first == key_of(n); });
            // erase() must report whether the key was there, and the model decides what is
            // expected. A number drawn twice is normally gone the second time.
            EXPECT_EQ(dict.erase(key_of(n)), at != model.end()) << n;
            if (at != model.end()) model.erase(at);
        }
        // Must stop the test on a mismatch, because the loop below uses the dict's position as an
        // index into the model.
        ASSERT_EQ(dict.size(), model.size()) << "round " << round;
        std::size_t i = 0;
        // Walks both in step, so this checks the insertion order as well as the contents.
        for (const auto& [k, v] : dict) {
            ASSERT_EQ(k, model[i].first) << "round " << round << ", place " << i;
            EXPECT_EQ(v, Value(model[i].second)) << k;
            ++i;
        }
        for (const auto& [k, v] : model) {
            const Value* found = dict.find(k);
            ASSERT_NE(found, nullptr) << k;
            EXPECT_EQ(*found, Value(v)) << k;
        }
        // No draw reaches 700, so these keys were never stored and find() must return null for
        // them.
        for (unsigned n = 700; n < 760; ++n) EXPECT_EQ(dict.find(key_of(n)), nullptr) << n;
    }
}

TEST(Dict, MissingKeyCarriesTheKey) {
    Value d = Value::dict({{"a", 1}});
    try {
        (void)d.at("zz");
        FAIL();
    } catch (const kitrel::KeyError& e) {
        EXPECT_EQ(e.key(), Value("zz"));
        // The message shows the key as it is displayed inside containers, with quotes round the
        // text.
        EXPECT_STREQ(e.what(), "'zz'");
    }
    EXPECT_THROW(d.as_dict().pop("zz"), kitrel::KeyError);
    // pop() returns the value and removes the entry, which leaves the dict empty.
    EXPECT_EQ(d.as_dict().pop("a"), Value(1));
    EXPECT_TRUE(d.as_dict().empty());
}

TEST(Set, AddDiscardAndMembership) {
    Value s = Value::set({});
    // 0 and 50 go in as reals and the others as integers; every add must report a new member.
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(s.as_set().add(i % 50 == 0 ? Value(i * 1.0) : Value(i)));
    EXPECT_FALSE(s.as_set().add(true));  // equal to 1
    // Discards with integers, so 0 and 50 have to match the reals that were stored. The 50 odd
    // numbers remain.
    for (int i = 0; i < 100; i += 2) EXPECT_TRUE(s.as_set().discard(i));
    EXPECT_EQ(s.size(), 50u);
    EXPECT_TRUE(s.contains(99));
    EXPECT_FALSE(s.contains(98));
}

TEST(ValueAccess, KindErrorsIndexesAndLength) {
    Value l{1, 2, 3};
    // Negative indexes count from the end. With three items the valid range is -3 to 2, and the
    // next two checks step just outside it on each side.
    EXPECT_EQ(l.at(-1), Value(3));
    EXPECT_THROW(l.at(3), kitrel::IndexError);
    EXPECT_THROW(l.at(-4), kitrel::IndexError);
    EXPECT_THROW(l.as_text(), kitrel::TypeError);
    EXPECT_THROW(Value(1).begin(), kitrel::TypeError);
    // Size counts characters rather than bytes: two Chinese characters and two letters make 4,
    // although they take 8 bytes in UTF-8.
    EXPECT_EQ(Value("中文ab").size(), 4u);
    EXPECT_TRUE(Value("xyz").contains("y"));
    EXPECT_EQ(Value(true).as_int(), 1);
    EXPECT_DOUBLE_EQ(Value(3).as_real(), 3.0);
}

TEST(ValueTruth, FalseForEmptyAndZero) {
    for (const Value& v : {Value(), Value(false), Value(0), Value(0.0), Value(""), Value::bytes(""),
                           Value::list(), Value::tuple(), Value::set(), Value::dict()})
        EXPECT_FALSE(v.truth()) << v.repr();
    // A container is true once it has an item, whatever that item is, so a list holding 0 and a
    // tuple holding none both count as true.
    for (const Value& v : {Value(true), Value(-1), Value(0.5), Value(" "), Value{0}, Value::tuple({Value()})})
        EXPECT_TRUE(v.truth()) << v.repr();
}

TEST(DeepCopy, CopiesChangeableValuesOnceAndKeepsSharing) {
    Value inner{1, 2};
    Value plain = Value::tuple({1, "a text longer than fourteen bytes", 2.5, Value()});
    // The list inner is reached three times, directly under a and b and inside the tuple t, while
    // the tuple plain is reached twice.
    Value original = Value::dict(
        {{"a", inner}, {"b", inner}, {"t", Value::tuple({inner, 5})}, {"s", "text"}, {"p", plain}, {"q", plain}});
    Value copy = original.deep_copy();
    EXPECT_EQ(copy, original);
    EXPECT_NE(copy.identity(), original.identity());
    EXPECT_NE(copy.at("a").identity(), inner.identity());
    // A tuple holding a changeable value is copied with it; one of plain values is kept.
    EXPECT_NE(copy.at("t").identity(), original.at("t").identity());
    EXPECT_EQ(copy.at("p").identity(), plain.identity());
    EXPECT_EQ(copy.at("q").identity(), plain.identity());
    // Reached three times in the original, copied once.
    EXPECT_EQ(copy.at("a").identity(), copy.at("b").identity());
    EXPECT_EQ(copy.at("t").at(0).identity(), copy.at("a").identity());
    // The append must appear under b as well, since a and b share one copy, and must leave the
    // original list at two items.
    copy.at("a").append(3);
    EXPECT_EQ(inner.size(), 2u);
    EXPECT_EQ(copy.at("b").size(), 3u);
}

TEST(DeepCopy, SurvivesACycle) {
    Value l{1};
    l.append(l);  // l contains itself
    Value copy = l.deep_copy();
    ASSERT_EQ(copy.size(), 2u);
    // The inner reference has to lead to the copy, not back to the original list.
    EXPECT_EQ(copy.at(1).identity(), copy.identity());
    EXPECT_NE(copy.identity(), l.identity());
    EXPECT_EQ(copy.str(), "[1, [...]]");
    // Reference counting does not collect cycles: break them.
    copy.as_list().clear();
    l.as_list().clear();
}

TEST(DeepCopy, TdictFlagAndArraysAreCopied) {
    Value td = Value::tdict({{"x", Value::array({1, 2})}});
    Value copy = td.deep_copy();
    EXPECT_TRUE(copy.is_tdict());
    // Writes straight into the copied array's storage; the original must still read 1.0, so the
    // elements cannot be shared.
    copy.at("x").as_array().data()[0] = 9;
    EXPECT_EQ(td.at("x").as_array().data()[0], 1.0);
}

}  // namespace
