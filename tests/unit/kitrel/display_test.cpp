// Display text and quoted form. Expected texts of the reals were computed once with
// CPython's repr() and are kept here as data.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "kitrel/kitrel.hpp"

using kitrel::Value;

namespace {

// The cases sit on both sides of each switch to exponent form: 9999999999999998.0 is written out
// but 1e16 is "1e+16", and 0.0001 is written out but 1e-05 is not. Whole numbers keep ".0" and
// negative zero keeps its sign.
TEST(Display, RealsShortestRoundTrip) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, const char*>> cases = {
        {0.1, "0.1"},
        {1e-05, "1e-05"},
        {1.5e+16, "1.5e+16"},
        {1e16, "1e+16"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {inf, "inf"},
        {-inf, "-inf"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {2.0, "2.0"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1.0 / 3, "0.3333333333333333"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-1.25, "-1.25"},
        {100.0, "100.0"},
        {12345.678, "12345.678"},
        {1e22, "1e+22"},
    };
    for (const auto& [d, text] : cases) EXPECT_EQ(Value(d).str(), text) << text;
}

TEST(Display, ScalarsAndContainers) {
    // The bytes case passes its length, 5, because the content starts with NUL. Its literal is
    // split so that the letter a, a hex digit, does not join the \x00 escape.
    const std::vector<std::pair<Value, const char*>> cases = {
        {Value(), "None"},
        {true, "True"},
        {false, "False"},
        {-42, "-42"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {"plain text", "plain text"},
        {Value{1, "a", 2.5}, "[1, 'a', 2.5]"},
        {Value::tuple({1}), "(1,)"},
        {Value::tuple({}), "()"},
        {Value::tuple({1, 2}), "(1, 2)"},
        {Value::set({}), "set()"},
        {Value::set({"x"}), "{'x'}"},
        {Value::dict({}), "{}"},
        {Value::dict({{1, "x"}, {"k", Value{Value(), true}}}), "{1: 'x', 'k': [None, True]}"},
        {Value::tdict({{"a", 1}}), "{'a': 1}"},
        {Value{Value::list(), Value::dict({{Value::tuple({1, "b"}), Value::tuple({})}})},
         "[[], {(1, 'b'): ()}]"},
        {Value::bytes(std::string("\x00" "a'\n\xff", 5)), "b'\\x00a\\'\\n\\xff'"},
        {Value{"it's \\ \t"}, "['it\\'s \\\\ \\t']"},
        {Value{"中文"}, "['中文']"},
        {Value::array({1, 2.5}), "array([1.0, 2.5])"},
        {Value::array({1, 2, 3, 4}, {2, 2}), "array([[1.0, 2.0], [3.0, 4.0]])"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(v.str(), text) << text;
}

TEST(Display, TextIsBareAloneAndQuotedInside) {
    Value t = "a'b";
    EXPECT_EQ(t.str(), "a'b");
    EXPECT_EQ(t.repr(), "'a\\'b'");
    std::ostringstream os;
    // Streaming must match str(): the list is shown with its text element quoted.
    os << Value{t, 1.0};
    EXPECT_EQ(os.str(), "['a\\'b', 1.0]");
}

TEST(Display, RecurringContainersAreElided) {
    Value l{1};
    // The list holds itself rather than a copy, so printing it without a check would not end.
    l.append(l);
    Value d = Value::dict({{"self", Value()}});
    d["self"] = d;
    EXPECT_EQ(l.str(), "[1, [...]]");
    EXPECT_EQ(d.str(), "{'self': {...}}");
    // The same list twice side by side is not a recurrence.
    Value shared{1};
    Value both{shared, shared};
    // Only a container that is still being printed further out is elided, not one that was already
    // printed and closed.
    EXPECT_EQ(both.str(), "[[1], [1]]");
    // Emptying both containers breaks their cycles, which would otherwise keep them alive after
    // the test.
    l.as_list().clear();
    d.as_dict().clear();
}

}  // namespace
