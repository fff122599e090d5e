// JSON in and out: what each JSON text reads as, what each value writes as, and what either
// way refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "kitrel/kitrel.hpp"

using kitrel::Value;

namespace {

// Each text is read and then compared through repr(), so one expected string checks the kinds, the
// nesting and the key order together. A number with a point or an exponent becomes a real even
// when it is whole: 1e3 shows as 1000.0, while the two ends of the 64-bit range stay integers.
TEST(FromJson, EachKindAndTheOrderOfKeys) {
    const struct {
        const char* json;
        const char* repr;
    } cases[] = {
        {R"({"b": 1, "a": [true, false, null], "c": {"d": "e"}})", "{'b': 1, 'a': [True, False, None], 'c': {'d': 'e'}}"},
        {R"({"k": 1, "j": 2, "k": 3})", "{'k': 3, 'j': 2}"},  // first place, last value (json.loads)
        {"[-9223372036854775808, 9223372036854775807, 0.5, 1e3, -0.0, 1E-2]",
         "[-9223372036854775808, 9223372036854775807, 0.5, 1000.0, -0.0, 0.01]"},
        {R"("\u00fc\ud83d\ude00 \"q\" \\ \n")", R"('ü😀 "q" \\ \n')"},
        {" \t\n[ ]\n", "[]"},
        {"{}", "{}"},
        {"\"a long text that does not fit inside a value\"", "'a long text that does not fit inside a value'"},
    };
    for (const auto& c : cases) EXPECT_EQ(kitrel::from_json(c.json).repr(), c.repr) << c.json;
    // The kind is asked for directly here, because the spelling decides it and not the size of the
    // number: "1" is an integer and "1.0" a real.
    EXPECT_TRUE(kitrel::from_json("[1]").is_list());
    EXPECT_TRUE(kitrel::from_json("1").is_int());
    EXPECT_TRUE(kitrel::from_json("1.0").is_real());
    // The comparison is exact on purpose. The reader must arrive at the same double as the
    // compiler does for the same digits, so an error in the last bit fails.
    EXPECT_EQ(kitrel::from_json("90.28571428571429").as_real(), 90.28571428571429);  // correctly rounded
    EXPECT_EQ(kitrel::from_json("[0.1]").at(0).as_real(), 0.1);
}

TEST(FromJson, RefusesWhatIsNotStandardJsonOrDoesNotFit) {
    // A thousand nested lists are still read. The size is 1 because the outermost list holds just
    // the next one.
    const std::string deep_ok = std::string(1000, '[') + std::string(1000, ']');
    EXPECT_EQ(kitrel::from_json(deep_ok).size(), 1u);
    const char* refused[] = {
        "", "[1,]", "{\"a\":1,}", "// c\n1", "NaN", "Infinity", "[1] 2", "{'a': 1}", "\"\xff\"",
        "18446744073709551615", "-9223372036854775809", "123456789012345678901234567890", "[1", "\"\\ud800\"",
        "1e999", "-1e-999",
    };
    for (const char* text : refused) EXPECT_THROW((void)kitrel::from_json(text), kitrel::ValueError) << text;
    // One level more than deep_ok, which puts the limit exactly between 1000 and 1001.
    const std::string too_deep = std::string(1001, '[') + std::string(1001, ']');
    EXPECT_THROW((void)kitrel::from_json(too_deep), kitrel::ValueError);
    try {
        (void)kitrel::from_json("[1, 2,, 3]");
    } catch (const kitrel::ValueError& e) {
        // Offsets count from zero: the 2 is at 4, its comma at 5, and the second comma, where a
        // value should start, at 6.
        EXPECT_NE(std::string(e.what()).find("offset 6"), std::string::npos) << e.what();
    }
}

TEST(ToJson, EachKindKeysAndIndent) {
    const struct {
        Value value;
        const char* json;
    } cases[] = {
        {{{"a", Value{1, 2.5, "x"}}, {"b", Value()}, {"c", true}}, R"({"a":[1,2.5,"x"],"b":null,"c":true})"},
        {Value::tuple({1, Value::tuple()}), "[1,[]]"},
        {Value::dict({{1, "i"}, {1.5, "r"}, {false, "f"}, {Value(), "n"}}), R"({"1":"i","1.5":"r","false":"f","null":"n"})"},
        {Value("tab\t\"quote\" \\ \x01 ü"), R"("tab\t\"quote\" \\ \u0001 ü")"},
        {Value(1e16), "1e+16"},
        {Value::tdict({{"t", 1}}), R"({"t":1})"},
    };
    for (const auto& c : cases) EXPECT_EQ(kitrel::to_json(c.value), c.json);
    Value nested = {{"a", Value{1, Value::list()}}, {"b", Value::dict()}};
    // Empty containers stay closed on one line, even when the others are spread out.
    EXPECT_EQ(kitrel::to_json(nested, 2), "{\n  \"a\": [\n    1,\n    []\n  ],\n  \"b\": {}\n}");
    // An indent of 0 still breaks the lines and only leaves out the leading spaces, so it is not
    // the same as passing no indent.
    EXPECT_EQ(kitrel::to_json(nested, 0), "{\n\"a\": [\n1,\n[]\n],\n\"b\": {}\n}");
}

TEST(ToJson, RefusesWhatJsonCannotHold) {
    Value self = Value::list();
    // The list now holds itself, so a writer that merely followed elements would never end.
    self.append(self);
    Value deep = Value::list();
    // Each step wraps the list so far in a new one, giving 1501 levels. The refusal is a
    // RecursionError, where the list that holds itself gives a ValueError.
    for (int i = 0; i < 1500; ++i) deep = Value{deep};
    const struct {
        const char* name;
        Value value;
        // The exception type has to be known when EXPECT_THROW is compiled, so each row brings its
        // own check instead of naming the type as data.
        std::function<void(const Value&)> check;
    } cases[] = {
        {"nan", Value(std::nan("")), [](const Value& v) { EXPECT_THROW((void)kitrel::to_json(v), kitrel::ValueError); }},
        {"inf", Value(-std::numeric_limits<double>::infinity()),
         [](const Value& v) { EXPECT_THROW((void)kitrel::to_json(v), kitrel::ValueError); }},
        {"not UTF-8", Value{"\xc0\x80"}, [](const Value& v) { EXPECT_THROW((void)kitrel::to_json(v), kitrel::ValueError); }},
        {"set", Value::set({1}), [](const Value& v) { EXPECT_THROW((void)kitrel::to_json(v), kitrel::TypeError); }},
        {"bytes", Value::bytes("b"), [](const Value& v) { EXPECT_THROW((void)kitrel::to_json(v), kitrel::TypeError); }},
        {"array", Value::array({1.0}), [](const Value& v) { EXPECT_THROW((void)kitrel::to_json(v), kitrel::TypeError); }},
        {"path", Value(kitrel::Path("p")), [](const Value& v) { EXPECT_THROW((void)kitrel::to_json(v), kitrel::TypeError); }},
        {"tuple key", Value::dict({{Value::tuple({1}), 1}}),
         [](const Value& v) { EXPECT_THROW((void)kitrel::to_json(v), kitrel::TypeError); }},
        {"holds itself", self, [](const Value& v) { EXPECT_THROW((void)kitrel::to_json(v), kitrel::ValueError); }},
        {"too deep", deep, [](const Value& v) { EXPECT_THROW((void)kitrel::to_json(v), kitrel::RecursionError); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(c.value);
    }
    // Breaks the ring. Without this the list would keep itself alive after the test.
    self.as_list().clear();
}

TEST(Json, RoundTripOfALargerDocument) {
    Value records = Value::list();
    for (int i = 0; i < 2000; ++i)
        records.append({{"id", i}, {"name", "item " + std::to_string(i)}, {"score", i / 7.0},
                        {"tags", Value{"a", i % 3 == 0}}, {"meta", {{"ok", Value()}}}});
    // The indent changes only the white space between tokens, so each text must read back as the
    // same records.
    for (int indent : {-1, 0, 4}) {
        SCOPED_TRACE(indent);
        Value back = kitrel::from_json(kitrel::to_json(records, indent));
        EXPECT_TRUE(back == records);
        EXPECT_TRUE(back.repr() == records.repr());  // reals read back exactly, keys in order
    }
}

}  // namespace
