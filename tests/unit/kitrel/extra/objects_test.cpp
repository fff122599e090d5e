// TDict, Printer, Timer and Wrapper, and how object files keep them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "cout_capture.hpp"
#include "kitrel/errors.hpp"
#include "kitrel/files.hpp"
#include "kitrel/path.hpp"
#include "kitrel/printer.hpp"
#include "kitrel/serialize.hpp"
#include "kitrel/tdict.hpp"
#include "kitrel/timer.hpp"
#include "kitrel/wrapper.hpp"
#include "scratch_folder.hpp"

namespace {

using namespace kitrel::kitrel;
namespace fs = std::filesystem;

// Checks the library's object types: what they print, how their state changes, and what survives
// copying and saving. A TDict, Timer, Printer or Wrapper can be turned into a Value and taken back
// with from(), and both sides then refer to the same object, which the identity checks rely on. A
// deep copy or a load from an object file gives new objects, yet something reached twice is still
// one object afterwards. Printed output is read through CoutCapture, which has to be alive while
// the printing happens. Timer tests sleep about 20 milliseconds here so that intervals are
// measurably longer than zero.
void pause_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

TEST(TDict, MembersByName) {
    TDict t{{"a", 1}};
    EXPECT_EQ(t.member("a"), Value(1));
    try {
        t.member("b");
        FAIL() << "expected KeyError";
    } catch (const KeyError& e) {
        EXPECT_EQ(e.key(), Value("b"));
    }
    // A key named like an operation is stored, and the operation stays.
    t.set_member("keys", 2);
    EXPECT_EQ(t.member("keys"), Value(2));
    EXPECT_EQ(t.keys(), (std::vector<Value>{"a", "keys"}));
    t.del_member("a");
    EXPECT_FALSE(t.contains("a"));
    EXPECT_THROW(t.del_member("a"), KeyError);
}

TEST(TDict, IsADictionaryInEveryOtherRespect) {
    // A pair may be a tuple or a list of two elements, and the second argument adds its entries
    // after them.
    TDict t(Value{Value::tuple({"x", 1}), Value{"y", 2}}, {{"z", 3}});
    Value v = t;
    EXPECT_TRUE(v.is_dict());
    EXPECT_FALSE(v.is_plain_dict());
    EXPECT_EQ(v.str(), "{'x': 1, 'y': 2, 'z': 3}");
    // Neither the order of the keys nor the difference between a TDict and a plain dictionary
    // affects equality.
    EXPECT_EQ(v, Value::dict({{"z", 3}, {"y", 2}, {"x", 1}}));
    EXPECT_EQ(TDict(Value::dict({{"k", 1}})).str(), "{'k': 1}");

    // Copies and Values share the dictionary.
    TDict::from(v).set_member("w", 4);
    EXPECT_EQ(t.member("w"), Value(4));
    t.update(Value::dict({{"x", 10}}));
    EXPECT_EQ(t.str(), "{'x': 10, 'y': 2, 'z': 3, 'w': 4}");
    EXPECT_EQ(t.get("missing", 0), Value(0));

    // A list of three elements is a sequence but not a pair, hence ValueError; the number 1 on the
    // next line is no sequence at all, hence TypeError.
    EXPECT_THROW(TDict(Value::list({Value{1, 2, 3}})), ValueError);
    EXPECT_THROW(TDict(Value{1}), TypeError);
    EXPECT_THROW(TDict::from(Value::dict()), TypeError);
}

TEST(Printer, AccumulatesAndPrintsLines) {
    Printer p;
    CoutCapture out;
    p.add("a");
    p.print({"b", 1});
    // Added text is joined directly to the first argument, and only the arguments are separated by
    // spaces: "a" and then "b", 1 give "ab 1". Printing also empties the pending text.
    EXPECT_EQ(out.text(), "ab 1\n");
    EXPECT_EQ(p.content(), "");
    p.print({Value{"x"}, 1.5, Value()}, {.end = "|"});
    p.add("c");
    p.reset();
    p.print();
    // reset() discarded the "c", so the print without arguments wrote just a line end after the
    // "|".
    EXPECT_EQ(out.text(), "ab 1\n['x'] 1.5 None|\n");
    EXPECT_THROW(p.add(5), TypeError);
}

TEST(Printer, CopiesEveryLineToItsFile) {
    test_support::ScratchFolder dir{"kitrel-objects"};
    fs::path copy = dir / "log.txt";
    Printer p(copy);
    CoutCapture out;
    p.print({"first"});
    p.add("sec");
    p.print({"ond"}, {.end = "!\n", .flush = true});
    // The file receives the pending text together with the arguments, as the screen does, and can
    // be read while the Printer still exists.
    EXPECT_EQ(read(copy), "first\nsecond!\n");
    EXPECT_EQ(out.text(), "first\nsecond!\n");

    // Creating the Printer succeeds although the folder is missing; the failure shows only at the
    // first print.
    Printer broken(dir / "missing-dir" / "log.txt");
    EXPECT_THROW(broken.print({"x"}), std::exception);
}

TEST(Timer, TextForm) {
    EXPECT_EQ(Timer().str(), "[Timer (auto_reset)][running: False][elapsed_time: 0]");
    EXPECT_EQ(Timer(false).str(), "[Timer][running: False][elapsed_time: 0]");
    Timer t;
    t.start();
    // The elapsed time varies between runs, so only the beginning is compared: rfind with position
    // 0 can match nowhere else.
    EXPECT_EQ(t.str().rfind("[Timer (auto_reset)][running: True][elapsed_time: ", 0), 0u) << t.str();
    t.stop();
    std::string shown = t.str();
    EXPECT_NE(shown.find("[running: False][elapsed_time: "), std::string::npos);
    EXPECT_NE(shown.find('.'), std::string::npos) << "a counted total shows as a real: " << shown;
    t.reset();
    EXPECT_EQ(t.str(), "[Timer (auto_reset)][running: False][elapsed_time: 0]");
}

// Timer(false) keeps a running total over its intervals, while the default timer clears the total
// at each start.
TEST(Timer, IntervalsAddUpUnlessAutoReset) {
    Timer adding(false);
    adding.start();
    pause_briefly();
    double first = adding.stop();
    EXPECT_GT(first, 0.0);
    EXPECT_EQ(adding.stop(), first);  // stopping a stopped timer changes nothing
    adding.start();
    pause_briefly();
    double both = adding.stop();
    EXPECT_GT(both, first);

    Timer resetting;
    resetting.start();
    // Two pauses against none at all below leave a wide margin, so scheduling delays are unlikely
    // to upset the comparison.
    pause_briefly();
    pause_briefly();
    double long_one = resetting.stop();
    resetting.start();
    double short_one = resetting.stop();
    EXPECT_LT(short_one, long_one);  // the second start cleared the first interval

    // reset keeps a running timer running; elapsed_time then counts from its last start.
    Timer running(false);
    running.start();
    pause_briefly();
    running.reset();
    EXPECT_TRUE(running.running());
    EXPECT_GT(running.elapsed_time(), 0.0);
    ASSERT_TRUE(running.start_time().has_value());
    EXPECT_GT(*running.start_time(), 1.0e9);  // wall clock seconds since the epoch
}

TEST(Timer, ScopedUseStopsAlsoOnAnError) {
    Timer t;
    {
        auto scope = t.scope();
        EXPECT_TRUE(t.running());
        pause_briefly();
    }
    // Leaving the block destroys the scope object, and that stops the timer. The exception below
    // takes the same path while the stack unwinds.
    EXPECT_FALSE(t.running());
    EXPECT_GT(t.elapsed_time(), 0.0);

    EXPECT_THROW(
        {
            auto scope = t.scope();
            throw ValueError("inside");
        },
        ValueError);
    EXPECT_FALSE(t.running());
}

// Positional arguments are shown as plain text separated by spaces, so "x" has no quotes, while
// the named ones appear as a dictionary with quoted keys.
TEST(Wrapper, KeepsArgumentsAndShowsThem) {
    Wrapper w({1, "x"}, {{"a", 2}});
    EXPECT_EQ(w.str(), "<wrapper>\nargs: 1 x\nkwargs: {'a': 2}");
    EXPECT_EQ(w.args(), Value::tuple({1, "x"}));
    EXPECT_EQ(w.named_args().member("a"), Value(2));
    EXPECT_EQ(Wrapper().str(), "<wrapper>\nargs: \nkwargs: {}");
    std::ostringstream shown;
    shown << Wrapper({2}) << '|' << Timer(false) << '|' << TDict{{"k", 1}};
    EXPECT_EQ(shown.str(), "<wrapper>\nargs: 2\nkwargs: {}|[Timer][running: False][elapsed_time: 0]|{'k': 1}");
    EXPECT_EQ(Value(Wrapper({Value{"q"}})).str(), "<wrapper>\nargs: ['q']\nkwargs: {}");
    EXPECT_EQ(Wrapper::of({}, Value::dict({{"k", Value()}})).str(), "<wrapper>\nargs: \nkwargs: {'k': None}");
}

TEST(LibraryObjects, EqualOnlyToThemselves) {
    Timer t;
    Value a = t, b = t;
    EXPECT_EQ(a, b);
    // Two new timers have the same state and text but are still unequal, because equality means
    // being the same object.
    EXPECT_FALSE(Value(Timer()) == Value(Timer()));
    EXPECT_FALSE(Value(Printer()) == Value(Printer()));
    Value d = Value::dict({{a, 1}});
    // The hash follows identity too, so an entry stored under a is found through b, which refers
    // to the same timer.
    EXPECT_TRUE(d.as_dict().contains(b));
    EXPECT_TRUE(Value(Wrapper()).truth());
}

TEST(LibraryObjects, DeepCopyMakesIndependentObjects) {
    Timer t(false);
    t.start();
    t.stop();
    Value copy = Value(t).deep_copy();
    Timer c = Timer::from(copy);
    EXPECT_FALSE(c == t);
    EXPECT_EQ(c.elapsed_time(), t.elapsed_time());
    EXPECT_FALSE(c.auto_reset());

    Value shared{1};
    Wrapper w({shared, shared});
    Wrapper wc = Wrapper::from(Value(w).deep_copy());
    EXPECT_NE(wc.args().at(0).identity(), shared.identity());
    // The copy keeps the structure: one list held in two places becomes one new list in two
    // places, not two separate lists.
    EXPECT_EQ(wc.args().at(0).identity(), wc.args().at(1).identity());  // reached twice, copied once
}

TEST(LibraryObjects, ObjectFilesKeepThem) {
    test_support::ScratchFolder dir{"kitrel-objects"};
    Timer t(false);
    t.start();
    t.stop();
    Printer p(dir / "copy.txt");
    p.add("pending");
    Path exp("/exp");
    // Gives the path a child, so that its absence after loading can be checked below.
    exp["DATA"] = "data";
    Value original = Value::dict({{"timer", t},
                                  {"printer", p},
                                  {"wrapper", Wrapper({1, exp}, {{"k", Value::tdict({{"n", 1}})}})},
                                  {"tdict", TDict{{"a", 1}}},
                                  {"path", exp},
                                  {"again", t}});
    fs::path file = dir / "objects.p";
    save_object(original, file);
    Value loaded = load_object(file);

    const Dict& d = loaded.as_dict();
    Timer lt = Timer::from(d.at("timer"));
    EXPECT_EQ(lt.elapsed_time(), t.elapsed_time());
    EXPECT_FALSE(lt.auto_reset());
    // The timer was stored under two keys and has to come back as a single object, not as two
    // equal-looking ones.
    EXPECT_EQ(d.at("again").identity(), d.at("timer").identity());
    Printer lp = Printer::from(d.at("printer"));
    EXPECT_EQ(lp.content(), "pending");
    EXPECT_EQ(lp.filewrite_dir(), p.filewrite_dir());
    Wrapper lw = Wrapper::from(d.at("wrapper"));
    EXPECT_EQ(lw.str(), "<wrapper>\nargs: 1 /exp\nkwargs: {'k': {'n': 1}}");
    EXPECT_TRUE(lw.named_args().member("k").is_tdict());
    EXPECT_TRUE(d.at("tdict").is_tdict());
    EXPECT_EQ(TDict::from(d.at("tdict")).member("a"), Value(1));
    // A path is stored as its location alone.
    Path lpath = Path::from(d.at("path"));
    EXPECT_EQ(lpath, exp);
    // Needs a check of its own, since the paths compare equal above although one has a child and
    // the other has none.
    EXPECT_TRUE(lpath.children().empty());
}

}  // namespace
