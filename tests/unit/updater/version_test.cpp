/*
 * Checks how version texts become lists of numbers, how two such lists compare, and how a list is
 * written back as text. The three build on each other: a text that cannot be parsed becomes (0),
 * and that value then decides the comparison and the normalised form.
 */
#include "updater/version.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace updater {
namespace {

using V = VersionValue;

// One bad part spoils the whole text: "1.2.3-beta" gives (0), not (1,2,3). Blanks and a sign are
// allowed around each part, underscores only singly between digits, and values must fit 64 signed
// bits.
TEST(ParseVersion, TableOfTexts) {
  struct Case {
    const char* text;
    V expected;
  };
  const Case cases[] = {
      {"1.1.0", {1, 1, 0}},
      {" 2.0 ", {2, 0}},
      {"\t1.2.0\n", {1, 2, 0}},
      {"1. 2", {1, 2}},
      {"+1.-2", {1, -2}},
      {"1_000.2", {1000, 2}},
      {"0_1", {1}},
      {"007.010", {7, 10}},
      {"\u0661.\u0662", {1, 2}},              // Arabic-Indic digits
      {"\uff11\uff10.\U0001D7D8", {10, 0}},   // full-width digits, mathematical double-struck 0
      {"\u30001.2\u3000", {1, 2}},            // ideographic space around the text
      {"1 .2", {1, 2}},
      {"-0", {0}},
      {"9223372036854775807", {INT64_MAX}},
      {"-9223372036854775808", {INT64_MIN}},
      // failures give (0)
      {"v1.2", {0}},
      {"1.2.3-beta", {0}},
      {"1..2", {0}},
      {"1.2.", {0}},
      {".1", {0}},
      {"", {0}},
      {"   ", {0}},
      {"1__0", {0}},
      {"_1", {0}},
      {"1_", {0}},
      {"+_1", {0}},
      {"- 1", {0}},
      {"+", {0}},
      {"1.2a", {0}},
      {"1,2", {0}},
      {"\u00b2", {0}},   // superscript two is a digit but not a decimal digit
      {"\u2167", {0}},   // Roman numeral eight
      {"9223372036854775808", {0}},
      {"1.2\xff", {0}},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(_parse_version(c.text), c.expected) << "text: " << c.text;
}

// The 2 and 1.5 here are JSON numbers, which fail; the same characters in a JSON string would
// parse.
TEST(ParseVersion, NonStringJsonIsFailureValue) {
  for (const char* json : {"2", "1.5", "null", "true", "[1,2]", "{\"a\":1}"})
    EXPECT_EQ(_parse_version(boost::json::parse(json)), V{0}) << json;
  EXPECT_EQ(_parse_version(boost::json::value("3.4")), (V{3, 4}));
}

// Numbers are compared from the left, and if one list runs out first the longer is newer: (1,2,0)
// beats (1,2), and (1,-1) beats (1) but not (1,0). An unreadable local version counts as (0), so
// 1.1.0 is newer than "v9" while 0 is not.
TEST(IsNewer, TableOfPairs) {
  struct Case {
    const char* remote;
    const char* local;
    bool newer;
  };
  const Case cases[] = {
      {"1.2.0", "1.2", true},   {"1.2", "1.2.0", false}, {"1.10", "1.9", true},
      {"1.9", "1.10", false},   {"1.1.0", "1.1.0", false}, {" 1.2.0 ", "1.1.0", true},
      {"v2.0", "1.1.0", false}, {"", "1.1.0", false},      {"2", "1.9.9", true},
      {"1.1.0", "v9", true},    {"0", "v9", false},        {"1.-1", "1", true},
      {"1.-1", "1.0", false},   {"\u0662.0", "1.9", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(_is_newer(c.remote, c.local), c.newer) << c.remote << " vs " << c.local;
  EXPECT_FALSE(_is_newer(boost::json::parse("3"), "1.1.0"));
}

// The text is rebuilt from the parsed numbers, "+3.-1.0_7" through (3,-1,7) to "3.-1.7", so no
// slash or letter of the input can survive.
TEST(NormalisedVersion, OnlyDigitsSignsAndDots) {
  EXPECT_EQ(normalised_version(boost::json::value(" 2.0.1 ")), "2.0.1");
  EXPECT_EQ(normalised_version(boost::json::value("+3.-1.0_7")), "3.-1.7");
  EXPECT_EQ(normalised_version(boost::json::value("\u0663.\u0664")), "3.4");
  EXPECT_EQ(normalised_version(boost::json::value("../../evil")), "0");
  EXPECT_EQ(normalised_version(boost::json::parse("null")), "0");
}

}  // namespace
}  // namespace updater
