// Reading numbers and truth values out of values: isnumeric, isint, str2bool.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

#include "kitrel/collections.hpp"
#include "kitrel/errors.hpp"
#include "kitrel/path.hpp"
#include "kitrel/timer.hpp"

namespace {

using namespace kitrel::kitrel;
using namespace std::string_view_literals;

// Expected results computed once with CPython 3.11: float(text) and int(text) succeed.
struct TextCase {
    // The explicit length of the `sv` literals matters for the last row: "1\x00" has two
    // characters, whereas a plain C string would end after "1" and pass as a number.
    std::string_view text;
    bool numeric;
    // Text with a point or an exponent is no integer even when its value is whole, so "7.0" and
    // "1e3" are numeric only. Real values in OtherKinds are judged differently: 2.7 passes isint
    // there.
    bool integer;
};
// A single underscore is allowed between two digits ("1_0", "1e1_0") but not doubled, leading,
// trailing or next to the point. Some literals are split because a hex escape takes in every hex
// digit after it: "\xab" followed by 5 in one literal would be read as a single escape. Blanks may
// surround a number but not sit inside it, and "\x0b" counts as blank while "\x1c" does not.
const TextCase text_cases[] = {
        {"1"sv, true, true},
        {"-1"sv, true, true},
        {"+7"sv, true, true},
        {" 1_000.5e-3 "sv, true, false},
        {"-Infinity"sv, true, false},
        {"inf"sv, true, false},
        {"INF"sv, true, false},
        {"nan"sv, true, false},
        {"-nAn"sv, true, false},
        {"+infinity"sv, true, false},
        {"infinit"sv, false, false},
        {"in f"sv, false, false},
        {"1,5"sv, false, false},
        {""sv, false, false},
        {"  "sv, false, false},
        {"1."sv, true, false},
        {".5"sv, true, false},
        {"."sv, false, false},
        {"-.5e3"sv, true, false},
        {"1e"sv, false, false},
        {"1e+"sv, false, false},
        {"1e5"sv, true, false},
        {"1E-5"sv, true, false},
        {"1_0"sv, true, true},
        {"1__0"sv, false, false},
        {"_1"sv, false, false},
        {"1_"sv, false, false},
        {"1_.5"sv, false, false},
        {"1._5"sv, false, false},
        {"1.5_0"sv, true, false},
        {"1e1_0"sv, true, false},
        {"1e_1"sv, false, false},
        {"7.0"sv, true, false},
        {"1e3"sv, true, false},
        {"\xd9\xa1""\xd9\xa2""\xd9\xa3"""sv, true, true},
        {"\xd9\xa1""\xd9\xa2""\xd9\xa3"".\xd9\xa5"""sv, true, false},
        {"\xef\xbc\x91""\xef\xbc\x92"""sv, true, true},
        {"\xc2\xa0"" 42\xe3\x80\x80"""sv, true, true},
        {"\x0b""1\x0c"""sv, true, true},
        {"\x1c""1"sv, false, false},
        {"1 2"sv, false, false},
        {"--1"sv, false, false},
        {"+-1"sv, false, false},
        {"0x10"sv, false, false},
        {"1j"sv, false, false},
        {"\xd9\xa3""_\xd9\xa3"""sv, true, true},
        {"\xf0\x9d\x9f\x97"""sv, true, true},
        {"nan1"sv, false, false},
        {"e5"sv, false, false},
        {"1.5."sv, false, false},
        {"\x09""-0\x0a"""sv, true, true},
        {"\xd9\xab""5"sv, false, false},
        {"\xe2\x80\xa8""-3\xe2\x80\xa9"""sv, true, true},
        {"1\x00"""sv, false, false},
};

TEST(NumberSyntax, TextsFollowTheConversionRules) {
    for (const auto& c : text_cases) {
        // The brackets in the failure message make leading and trailing blanks visible.
        EXPECT_EQ(isnumeric(Value(c.text)), c.numeric) << "isnumeric of [" << c.text << "]";
        EXPECT_EQ(isint(Value(c.text)), c.integer) << "isint of [" << c.text << "]";
    }
}

// Blanks and underscores follow the same rules as in text, so " 1_0 " is still an integer. The
// byte 0xa0 is no blank here, although the text table accepts a no-break space around 42.
TEST(NumberSyntax, ByteStringsAreAsciiOnly) {
    struct Case {
        std::string_view bytes;
        bool numeric;
        bool integer;
    } cases[] = {
        {" 1_0 "sv, true, true},
        {"1.5"sv, true, false},
        {"\xa0" "1"sv, false, false},
        {"inf"sv, true, false},
        {"\x0b" "7"sv, true, true},
        {"7.0"sv, true, false},
        {""sv, false, false},
        {"\xd9\xa1"sv, false, false},  // an Arabic-Indic digit in UTF-8 is not ASCII
    };
    for (const auto& c : cases) {
        // Value::bytes is needed to reach the byte string rules. The same two bytes of the last
        // row inside a text value are a digit that isnumeric accepts.
        EXPECT_EQ(isnumeric(Value::bytes(c.bytes)), c.numeric) << c.bytes;
        EXPECT_EQ(isint(Value::bytes(c.bytes)), c.integer) << c.bytes;
    }
}

TEST(NumberSyntax, OtherKinds) {
    const double nan_value = std::numeric_limits<double>::quiet_NaN();
    const double inf_value = std::numeric_limits<double>::infinity();
    struct Case {
        // An array holding one element is judged by that element, so {2.5} passes both tests and
        // {1, 2} passes neither. A list, tuple or set fails even with a single number in it.
        Value x;
        bool numeric;
        bool integer;
    } cases[] = {
        {1, true, true},
        {true, true, true},
        {2.7, true, true},
        {-0.0, true, true},
        {nan_value, true, false},
        {inf_value, true, true},  // isint raises, checked below
        {Value(), false, false},
        {Value{1}, false, false},
        {Value::tuple({1}), false, false},
        {Value::set({1}), false, false},
        {Value::dict({{1, 1}}), false, false},
        {Path("1").value(), false, false},
        {Timer().value(), false, false},
        {Value::array({2.5}), true, true},
        {Value::array({1, 2}), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isnumeric(c.x), c.numeric) << c.x.repr();
        // is_real comes first so that as_real is reached only for real values. The infinite row is
        // left out because isint throws for it, which would end the loop early; NaN is not
        // infinite and is still checked.
        if (!(c.x.is_real() && std::isinf(c.x.as_real()))) {
            EXPECT_EQ(isint(c.x), c.integer) << c.x.repr();
        }
    }
    // Converting an infinity to an integer overflows, and that failure reaches the caller.
    EXPECT_THROW(isint(inf_value), Error);
    EXPECT_THROW(isint(-inf_value), Error);
    // The one-element array is unwrapped first and then fails just like the bare infinity.
    EXPECT_THROW(isint(Value::array({inf_value})), Error);
}

TEST(Str2bool, AcceptedFormsInAnyCase) {
    for (const char* t : {"t", "true", "y", "yes", "1", "Yes", "TRUE", "T"}) EXPECT_TRUE(str2bool(t)) << t;
    for (const char* f : {"f", "false", "n", "no", "0", "No", "FALSE"}) EXPECT_FALSE(str2bool(f)) << f;
}

TEST(Str2bool, OtherTextsFailWithTheThreeLineMessage) {
    // The whole text has to match, so blanks are not trimmed and "truee" is not taken for its
    // beginning. Text "2" is an error although the number 2 counts as true.
    for (const char* bad : {" yes", "yes ", "", "2", "oui", "truee"}) {
        try {
            str2bool(bad);
            // ADD_FAILURE does not leave the test, so the remaining texts are still tried.
            ADD_FAILURE() << "no error for [" << bad << "]";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(),
                         "input has to be in one of two forms:\n"
                         "True: ['t', 'true', 'y', 'yes', '1']\n"
                         "False: ['f', 'false', 'n', 'no', '0']");
        }
    }
}

TEST(Str2bool, OtherValuesGiveTheirTruthValue) {
    struct Case {
        // Only text is compared with the accepted words. Bytes "0" are therefore true because they
        // are not empty, while the text "0" is false, and a list holding 0 is true because it has
        // an element.
        Value x;
        bool expected;
    } cases[] = {
        {0, false},         {0.0, false},          {Value(), false},          {Value::list(), false},
        {Value{0}, true},   {Value::bytes(""), false}, {Value::bytes("0"), true}, {Value::dict(), false},
        {2, true},          {Path("x").value(), true},
    };
    for (const auto& c : cases) EXPECT_EQ(str2bool(c.x), c.expected) << c.x.repr();
}

}  // namespace
