// Object files: round trips of every kind with sharing and cycles, and hostile input.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "kitrel/kitrel.hpp"
#include "scoped_cwd.hpp"
#include "scratch_folder.hpp"

using kitrel::Value;
using test_support::ScratchFolder;

namespace {

// A library-style object for the tests: a counter with a payload value.
class Probe : public kitrel::Object {
public:
    // The round-trip tests expect a saved Probe to come back as a Probe, and the registration
    // below uses this same text.
    std::string type_name() const override { return "Probe"; }
    std::string str() const override { return "<probe " + std::to_string(count) + ">"; }
    // Positions matter here: set_state() reads the count from place 0 and the payload from place
    // 1, so a change to one method needs the same change in the other.
    Value state() const override { return Value::tuple({count, payload}); }
    void set_state(const Value& state) override {
        count = state.at(0).as_int();
        payload = state.at(1);
    }
    std::int64_t count = 0;
    Value payload;
};
// Gives the type the same name that type_name() returns. The malformed-input table has a case
// where an object type name that is not known must be refused.
KITREL_REGISTER_OBJECT(Probe, "Probe");

// Builds one dict that covers the kinds, with keys that are texts, a real and a tuple. The list
// `shared` is reached from shared1, shared2, the nested tuple and the probe's payload, so a loader
// that duplicates it is caught by identity checks.
Value every_kind() {
    Value shared{1, 2};
    auto probe = std::make_shared<Probe>();
    probe->count = 7;
    probe->payload = Value::dict({{"p", shared}});
    // The values sit on edges: both ends of the 64-bit range, a negative zero, an empty and a
    // 100-character text. The bytes value passes its length of 2 because its first byte is a NUL,
    // which would otherwise end the literal. The probe goes in once as a Probe pointer and once as
    // a base pointer, yet both entries must mean one object.
    return Value::dict({
        {"none", Value()},
        {"bools", Value{true, false}},
        {"ints", Value{0, -1, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}},
        {"reals", Value{0.1, -0.0, 1e300, std::numeric_limits<double>::infinity()}},
        {"texts", Value{"", "short", std::string(100, 'x'), "中文"}},
        {"bytes", Value::bytes(std::string("\x00\xff", 2))},
        {"tuple", Value::tuple({1, Value::tuple({}), Value::tuple({shared})})},
        {"set", Value::set({1, "a", Value::tuple({2, 3})})},
        {"tdict", Value::tdict({{"k", 1}})},
        {1.5, "real key"},
        {Value::tuple({1, "t"}), "tuple key"},
        {"array", Value::array({1, 2, 3, 4, 5, 6}, {2, 3})},
        {"shared1", shared},
        {"shared2", shared},
        {"object", Value(probe)},
        {"object again", Value(std::static_pointer_cast<kitrel::Object>(probe))},
    });
}

TEST(ObjectFiles, EveryKindRoundTripsWithSharing) {
    ScratchFolder dir{"kitrel"};
    Value original = every_kind();
    kitrel::save_object(original, dir / "all.p");
    Value loaded = kitrel::load_object(dir / "all.p");

    // Objects compare by identity, so compare everything else, then the objects' states.
    Value probe_loaded = loaded.at("object");
    ASSERT_TRUE(probe_loaded.is_object());
    // Two entries held one probe before saving, so they must hold one object after loading, not
    // two equal ones.
    EXPECT_EQ(probe_loaded.identity(), loaded.at("object again").identity());
    auto probe = probe_loaded.object_as<Probe>();
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->count, 7);
    // Sharing has to cross the object boundary: the list inside the probe's state is the same one
    // that the outer dict holds.
    EXPECT_EQ(probe->payload.at("p").identity(), loaded.at("shared1").identity());
    // Both dicts lose the same two entries, so what remains can be compared by value. The handle
    // probe_loaded was taken earlier and does not depend on the entries.
    for (const char* key : {"object", "object again"}) {
        loaded.as_dict().erase(key);
        original.as_dict().erase(key);
    }
    EXPECT_EQ(loaded, original);
    // Dict equality ignores the order of entries, so comparing the displayed text adds a check
    // that the order survived too.
    EXPECT_EQ(loaded.str(), original.str());
    // A tdict equals a plain dict with the same entries, so the comparison above would not notice
    // a lost flag.
    EXPECT_TRUE(loaded.at("tdict").is_tdict());
    EXPECT_EQ(loaded.at("shared1").identity(), loaded.at("shared2").identity());
    EXPECT_EQ(loaded.at("tuple").at(2).at(0).identity(), loaded.at("shared1").identity());
    EXPECT_EQ(loaded.at("array").as_array().shape(), (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(loaded.at("ints").at(2).as_int(), std::numeric_limits<std::int64_t>::min());
    // Negative zero equals zero, so only the sign bit shows whether it was kept.
    EXPECT_TRUE(std::signbit(loaded.at("reals").at(1).as_real()));
}

TEST(ObjectFiles, CyclesSurvive) {
    // Three kinds of cycle go through one root: a list holding itself, a dict holding itself along
    // with that list, and an object whose payload list leads back to it.
    Value l{1};
    l.append(l);
    Value d = Value::dict({{"list", l}});
    d["self"] = d;
    auto probe = std::make_shared<Probe>();
    Value p(probe);
    probe->payload = Value{p};  // object -> list -> the object
    Value root = Value::tuple({l, d, p});

    Value loaded = kitrel::kitrel::deserialize(kitrel::kitrel::serialize(root));
    Value ll = loaded.at(0);
    Value ld = loaded.at(1);
    EXPECT_EQ(ll.at(1).identity(), ll.identity());
    EXPECT_EQ(ld.at("self").identity(), ld.identity());
    EXPECT_EQ(ld.at("list").identity(), ll.identity());
    auto lp = loaded.at(2).object_as<Probe>();
    // The loaded payload is a one-item list, and its item must be the loaded object itself rather
    // than a second Probe.
    EXPECT_EQ(lp->payload.at(0).identity(), loaded.at(2).identity());
    EXPECT_EQ(ll.str(), "[1, [...]]");

    // Each cycle keeps itself alive through its own references, so the originals and the loaded
    // copies are both emptied by hand before the handles go away.
    for (const Value& v : {l, ll}) v.as_list().clear();
    for (const Value& v : {d, ld}) v.as_dict().clear();
    probe->payload = Value();
    lp->payload = Value();
}

TEST(ObjectFiles, TupleReachedThroughItsOwnCycle) {
    Value l = Value::list();
    // The tuple holds the list and the list holds the tuple, so writing the tuple meets it again
    // before its own contents are finished.
    Value t = Value::tuple({l});
    l.append(t);
    Value loaded = kitrel::kitrel::deserialize(kitrel::kitrel::serialize(Value{t, t}));
    EXPECT_EQ(loaded.at(0).at(0).identity(), loaded.at(1).at(0).identity());
    // Follows tuple, list, tuple, list: the fourth step must land on the list reached at the
    // second.
    EXPECT_EQ(loaded.at(0).at(0).at(0).at(0).identity(), loaded.at(0).at(0).identity());
    l.as_list().clear();
    loaded.at(0).at(0).as_list().clear();
}

TEST(ObjectDeepCopy, MakesANewObjectOnceAndRehashesObjectKeys) {
    auto probe = std::make_shared<Probe>();
    probe->count = 3;
    probe->payload = Value{"state"};
    Value p(probe);
    // Index mode (more than eight keys) with an object key in the middle.
    Value d = Value::dict({});
    // The probe follows keys 0 to 4, which puts it at place 5, and 13 entries are stored in total.
    for (int i = 0; i < 5; ++i) d[i] = i;
    d[p] = "object key";
    for (int i = 5; i < 12; ++i) d[i] = p;
    Value copy = d.deep_copy();
    ASSERT_EQ(copy.size(), d.size());
    auto keys = copy.as_dict().keys();
    // Keys come back in insertion order, so place 5 is the copied probe.
    Value copied_probe = keys[5];
    EXPECT_NE(copied_probe.identity(), p.identity());
    EXPECT_EQ(copied_probe.object_as<Probe>()->count, 3);
    EXPECT_NE(copied_probe.object_as<Probe>()->payload.identity(), probe->payload.identity());
    // Objects compare by identity, so the copy is a different key from the original. Finding it
    // proves that the new dict files the key under the copied object, and p itself must not be
    // found.
    EXPECT_EQ(copy.at(copied_probe), Value("object key"));
    EXPECT_FALSE(copy.contains(p));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(copy.at(i), Value(i));
    // The seven values that pointed at p must all point at the one copy that also serves as the
    // key.
    for (int i = 5; i < 12; ++i) EXPECT_EQ(copy.at(i).identity(), copied_probe.identity());
}

TEST(ObjectFiles, SaveWithoutPathWarnsAndUsesTheTime) {
    ScratchFolder dir{"kitrel"};
    // Declared after dir, so it is destroyed first and the old working directory is back before
    // the folder's own cleanup runs.
    kitrel_test::ScopedCwd cwd(dir.path());
    testing::internal::CaptureStderr();
    kitrel::save_object(Value{1});
    kitrel::save_object(Value{2});  // within the same second or the next: replaces or adds
    std::string warning = testing::internal::GetCapturedStderr();
    auto files = kitrel::os::listdir();
    ASSERT_FALSE(files.empty());
    for (const auto& name : files) {
        EXPECT_EQ(name.size(), 15u) << name;  // yymmdd_HHMMSS.p
        EXPECT_EQ(name.substr(13), ".p");
        EXPECT_NE(warning.find("Be sure to specify specify argument \"path\"!, saving as " + name + "...\n"),
                  std::string::npos)
            << warning;
    }
    // The last warning belongs to the second save. Skipping the 10 characters of "saving as "
    // leaves the 15-character file name, which must hold the second value whether or not it
    // replaced the first file.
    std::string newest = warning.substr(warning.rfind("saving as ") + 10, 15);
    EXPECT_EQ(kitrel::load_object(newest), Value{2});
}

TEST(ObjectFiles, UnsupportedProtocolAndDeepNestingOnSave) {
    EXPECT_THROW(kitrel::kitrel::serialize(Value{1}, 9), kitrel::ValueError);
    EXPECT_NO_THROW(kitrel::kitrel::serialize(Value{1}, kitrel::kitrel::DEFAULT_PROTOCOL));
    Value deep = Value::list();
    // root stays on the outermost list while deep moves inward; lists are shared, so each append
    // through deep also lengthens the chain under root.
    Value root = deep;
    for (std::size_t i = 0; i < kitrel::kitrel::MAX_NESTING + 5; ++i) {
        Value next = Value::list();
        deep.append(next);
        deep = next;
    }
    EXPECT_THROW(kitrel::kitrel::serialize(root), kitrel::ValueError);
}

TEST(ObjectFiles, MalformedInputFailsCleanly) {
    // The length is given because the header contains a NUL, which would cut a plain literal short
    // after six characters.
    const std::string header = std::string("KITREL\0\x01", 8);
    // Wraps a none value in the given number of one-item lists, so deep(2) is the header, two list
    // openings and a final N.
    auto deep = [&](std::size_t levels) {
        std::string s = header;
        for (std::size_t i = 0; i < levels; ++i) s += "L\x01";
        s += "N";
        return s;
    };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"wrong magic", "PICKLE\0\x01N"},
        {"unknown protocol", std::string("KITREL\0\x07N", 9)},
        {"header only", header},
        {"truncated list", header + "L\x03I\x02"},
        {"truncated real", header + "R\x01\x02"},
        {"absurd text length", header + "S\xff\xff\xff\xff\xff\xff\xff\xff\x7f" "abc"},
        {"absurd list length", header + "L\xff\xff\xff\xff\x0f"},
        {"absurd dict length", header + "D\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01"},
        {"absurd array shape", header + "A\x02\xff\xff\xff\xff\x0f\xff\xff\xff\xff\x0f"},
        {"varint too long", header + "I\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"},
        {"unknown tag", header + "Z"},
        {"bad reference", header + "L\x01r\x05"},
        {"unknown object type", header + "O\x06system" "N"},
        {"unhashable key", header + "D\x01L\x00N"},
        {"text not utf-8", header + "S\x02\xc0\x80"},
        {"trailing data", header + "NN"},
        {"cycle then failure", header + "\xcc\x02r\x00" "Z"},
        {"100000 deep", deep(100000)},
    };
    // Only ValueError is caught, so a huge claimed length that ended in an allocation error would
    // escape and fail the test.
    for (const auto& [name, bytes] : cases) {
        try {
            Value v = kitrel::kitrel::deserialize(bytes);
            ADD_FAILURE() << name << " loaded as " << v.repr();
        } catch (const kitrel::ValueError& e) {
            // Searching backwards from position 0 can match only at the start, so this checks that
            // the message begins with the prefix.
            EXPECT_EQ(std::string(e.what()).rfind("not a valid object file: ", 0), 0u) << name << ": " << e.what();
        }
    }
    // Nesting up to the limit still loads.
    EXPECT_NO_THROW(kitrel::kitrel::deserialize(deep(kitrel::kitrel::MAX_NESTING - 1)));

    ScratchFolder dir{"kitrel"};
    dir.write("bad.p", deep(100000));
    EXPECT_THROW(kitrel::load_object(dir / "bad.p"), kitrel::ValueError);
    // A file that is not there is reported as a filesystem error, unlike one with bad contents.
    EXPECT_THROW(kitrel::load_object(dir / "missing.p"), std::filesystem::filesystem_error);
}

}  // namespace
