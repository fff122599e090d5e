// Writing values as in the JSON libraries: brace literals of pairs, typed reads, the pairs of
// a dict, and the place d["k"] used as the value it holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "kitrel/kitrel.hpp"

using kitrel::Value;

namespace {

TEST(Literals, PairsWithTextKeysMakeADictOtherBracesAList) {
    Value named_pair = {"k", 1};  // a variable: shared into a literal, it stays a list
    Value grown = {"k", 1};
    grown.append(2);              // no longer a pair when moved into a literal
    const struct {
        const char* name;
        Value value;
        const char* repr;
    } cases[] = {
        {"dict of a dict", {{"db", {{"port", 5432}, {"host", "h"}}}, {"name", "x"}},
         "{'db': {'port': 5432, 'host': 'h'}, 'name': 'x'}"},
        {"one pair", {{"a", 1}}, "{'a': 1}"},
        {"list of values", {"a", 1}, "['a', 1]"},
        {"pair of a non-text key", {{1, "one"}}, "[[1, 'one']]"},
        {"pair of three", {{"a", 1, 2}}, "[['a', 1, 2]]"},
        {"pairs mixed with a value", {{"a", 1}, 2}, "[['a', 1], 2]"},
        {"list of pairs", Value::list({{"a", 1}, {"b", 2}}), "[['a', 1], ['b', 2]]"},
        {"named pair", {named_pair}, "[['k', 1]]"},
        {"pair grown past two", {std::move(grown)}, "[['k', 1, 2]]"},
        {"dict maker, any keys", Value::dict({{1, "one"}, {"b", {1, 2}}}), "{1: 'one', 'b': [1, 2]}"},
        {"repeated key keeps the last value", {{"a", 1}, {"a", 2}}, "{'a': 2}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.repr(), c.repr) << c.name;
}

TEST(TypedReads, NumbersTextsAndTruthValuesWithClearErrors) {
    Value cfg = {{"db", {{"port", 5432}}}, {"name", "kitrel"}, {"ratio", 0.5}, {"on", true}, {"big", 1 << 20}};
    std::int64_t port = cfg["db"]["port"];
    int small = cfg["db"]["port"];
    std::string name = cfg["name"];
    double ratio = cfg["ratio"];
    double whole = cfg["db"]["port"];  // any number reads as a real
    bool on = cfg["on"];
    EXPECT_EQ(port, 5432);
    EXPECT_EQ(small, 5432);
    EXPECT_EQ(name, "kitrel");
    EXPECT_EQ(ratio, 0.5);
    EXPECT_EQ(whole, 5432.0);
    EXPECT_TRUE(on);
    EXPECT_EQ(cfg.at("db").at("port").get<unsigned>(), 5432u);
    name = cfg["name"];
    EXPECT_EQ(cfg["name"].get<std::string>(), "kitrel");

    auto read_int = [&](const char* key) { return static_cast<std::int64_t>(cfg[key]); };
    EXPECT_THROW(read_int("name"), kitrel::TypeError);
    EXPECT_THROW((void)static_cast<std::string>(cfg["ratio"]), kitrel::TypeError);
    EXPECT_THROW((void)cfg["ratio"].get<int>(), kitrel::TypeError);  // a real is not read as an integer
    EXPECT_THROW((void)cfg["big"].get<std::int16_t>(), kitrel::ValueError);
    EXPECT_THROW((void)Value(-1).get<std::uint64_t>(), kitrel::ValueError);
    EXPECT_THROW((void)static_cast<int>(cfg["missing"]), kitrel::KeyError);
    try {
        (void)static_cast<std::int64_t>(cfg["name"]);
    } catch (const kitrel::TypeError& e) {
        EXPECT_STREQ(e.what(), "expected int, got 'str'");
    }
}

TEST(Places, ThePlaceOffersWhatTheValueOffers) {
    Value d = {{"list", Value{3, 1, 2}}, {"name", "fourteen bytes"}, {"n", 7}, {"inner", {{"k", "v"}}}};
    EXPECT_EQ(d["list"].size(), 3u);
    EXPECT_TRUE(d["list"].is_list());
    EXPECT_TRUE(d["list"].contains(2));
    EXPECT_EQ(d["list"].at(-1), 2);
    EXPECT_EQ(d["inner"].get("missing", "fallback"), "fallback");
    auto name = d["name"].as_text();  // an owning text: the read is a temporary
    EXPECT_EQ(name, "fourteen bytes");
    std::int64_t sum = 0;
    for (const Value& e : d["list"]) sum += e.as_int();
    EXPECT_EQ(sum, 6);
    for (auto& [key, value] : d["inner"].items()) EXPECT_EQ(key.str() + value.str(), "kv");
    d["list"].as_list().push_back(4);  // the shared list itself
    EXPECT_EQ(d.at("list").size(), 4u);

    EXPECT_TRUE(d["n"] == 7);
    EXPECT_TRUE(7 == d["n"]);
    EXPECT_TRUE(d["n"] != 8);
    EXPECT_TRUE(d["name"] == "fourteen bytes");
    EXPECT_TRUE(d["n"] < 8);
    EXPECT_TRUE(d["n"] == d["n"]);
    EXPECT_FALSE(d["name"] == 7);  // other kinds compare unequal, as values do
    std::ostringstream out;
    out << d["inner"];
    EXPECT_EQ(out.str(), "{'k': 'v'}");

    Value direct(d["n"]);
    std::vector<Value> values;
    values.push_back(d["n"]);
    values.emplace_back(d["name"]);
    EXPECT_EQ(direct, 7);
    EXPECT_EQ(values[1], "fourteen bytes");
}

TEST(Pairs, ItemsIsThePairsOfADict) {
    Value d = {{"a", 1}, {"b", 2}};
    std::string seen;
    for (auto& [key, value] : d.items()) seen += key.str() + "=" + value.str() + ";";
    EXPECT_EQ(seen, "a=1;b=2;");
    for (auto& [key, value] : d.items()) value = value.as_int() * 10;  // values can be set in place
    EXPECT_EQ(d.repr(), "{'a': 10, 'b': 20}");
    const Value list = {1, 2};
    EXPECT_THROW((void)list.items(), kitrel::TypeError);
    EXPECT_EQ(list.elements().size(), 2u);
}

}  // namespace
