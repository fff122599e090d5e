// Path: lexical rules of both platforms, the tree of children, summary, makedirs, listdir.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cout_capture.hpp"
#include "kitrel/errors.hpp"
#include "kitrel/files.hpp"
#include "kitrel/path.hpp"
#include "scratch_folder.hpp"

namespace {

using namespace kitrel::kitrel;
namespace fs = std::filesystem;

// A fresh directory, made the current one while the fixture lives; removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(old_cwd_); }
    test_support::ScratchFolder dir_{"kitrel-path"};
    fs::path old_cwd_;
};

TEST(PathParts, NormalisedTextOfBothPlatforms) {
    struct Case {
        // Parsing is purely lexical and touches no file system, so the Windows rules can be tested
        // on another platform. Because of that, ".." is kept: "/a/../b" would mean another place
        // than "/b" if "a" were a symbolic link. Two leading slashes stay, three become one.
        PathFlavour flavour;
        const char* in;
        const char* text;
    } cases[] = {
        // Expected texts computed once with CPython's pure path classes.
        {PathFlavour::posix, "", "."},
        {PathFlavour::posix, "a//b/./c/", "a/b/c"},
        {PathFlavour::posix, "/a/../b", "/a/../b"},
        {PathFlavour::posix, "//a", "//a"},
        {PathFlavour::posix, "///a", "/a"},
        {PathFlavour::posix, "./a", "a"},
        {PathFlavour::posix, "../x", "../x"},
        {PathFlavour::windows, "C:/exp//data/", "C:\\exp\\data"},
        {PathFlavour::windows, "c:exp", "c:exp"},
        {PathFlavour::windows, "\\\\server\\share\\x", "\\\\server\\share\\x"},
        {PathFlavour::windows, "\\\\server\\share", "\\\\server\\share\\"},
        {PathFlavour::windows, "\\\\\\\\a\\b", "\\a\\b"},
        {PathFlavour::windows, "/a", "\\a"},
        {PathFlavour::windows, "C:", "C:"},
        {PathFlavour::windows, "C:\\", "C:\\"},
        {PathFlavour::windows, "a/b\\c", "a\\b\\c"},
    };
    for (const auto& c : cases) EXPECT_EQ(PathParts::parse(c.flavour, c.in).text(), c.text) << c.in;
}

// Each text, parsed, written and parsed again, is the same path with the same text: the
// second column is the text written, the rest its parts.
TEST(PathParts, TextReadsBackAsTheSamePath) {
    struct Case {
        PathFlavour flavour;
        const char* in;
        const char* text;
        const char* drive;
        const char* root;
        std::vector<std::string> parts;
    } cases[] = {
        {PathFlavour::windows, "\\\\server\\", "\\server", "", "\\", {"server"}},  // no share: not UNC
        {PathFlavour::windows, "\\\\server", "\\server", "", "\\", {"server"}},
        {PathFlavour::windows, "\\\\:\\", "\\:", "", "\\", {":"}},
        {PathFlavour::windows, ".\\X:.\\foo", ".\\X:.\\foo", "", "", {"X:.", "foo"}},  // not on drive X:
        {PathFlavour::windows, "./c:", ".\\c:", "", "", {"c:"}},
        {PathFlavour::windows, "a\\..\\C:x", "a\\..\\C:x", "", "", {"a", "..", "C:x"}},
        {PathFlavour::windows, "\\\\srv\\share\\C:x", "\\\\srv\\share\\C:x", "\\\\srv\\share", "\\", {"C:x"}},
        {PathFlavour::windows, "C:D:x", "C:D:x", "C:", "", {"D:x"}},
        {PathFlavour::posix, "./C:x", "C:x", "", "", {"C:x"}},
        {PathFlavour::posix, "//a/", "//a", "", "//", {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const PathParts p = PathParts::parse(c.flavour, c.in);
        EXPECT_EQ(p.text(), c.text);
        EXPECT_EQ(p.drive, c.drive);
        EXPECT_EQ(p.root, c.root);
        EXPECT_EQ(p.parts, c.parts);
        const PathParts back = PathParts::parse(c.flavour, p.text());
        EXPECT_EQ(back.text(), p.text());
        EXPECT_EQ(back.drive, p.drive);
        EXPECT_EQ(back.root, p.root);
        EXPECT_EQ(back.parts, p.parts);
    }
}

// A part with a root or with another drive replaces what it is joined to. "D:y" has no root but
// still discards "C:\\exp" because the drive differs, whereas "c:y" names the same drive in
// another case and is appended, keeping the base's spelling.
TEST(PathParts, JoinRulesOfBothPlatforms) {
    struct Case {
        PathFlavour flavour;
        const char* base;
        const char* other;
        const char* joined;
    } cases[] = {
        {PathFlavour::windows, "C:\\exp", "data", "C:\\exp\\data"},
        {PathFlavour::windows, "C:\\exp", "\\x", "C:\\x"},  // a root without drive keeps the drive
        {PathFlavour::windows, "C:\\exp", "D:\\y", "D:\\y"},
        {PathFlavour::windows, "C:\\exp", "D:y", "D:y"},
        {PathFlavour::windows, "C:\\exp", "c:y", "C:\\exp\\y"},
        {PathFlavour::windows, "x", "y/z", "x\\y\\z"},
        {PathFlavour::posix, "/a", "/b", "/b"},
        {PathFlavour::posix, "a", "b", "a/b"},
        {PathFlavour::posix, "a", "//b", "//b"},
    };
    for (const auto& c : cases) {
        auto base = PathParts::parse(c.flavour, c.base);
        EXPECT_EQ(base.joined(PathParts::parse(c.flavour, c.other)).text(), c.joined) << c.base << " + " << c.other;
    }
    // Windows comparison ignores case and the kind of slash; POSIX comparison is exact.
    EXPECT_TRUE(PathParts::parse(PathFlavour::windows, "C:/A").same_as(PathParts::parse(PathFlavour::windows, "c:\\a")));
    EXPECT_FALSE(PathParts::parse(PathFlavour::posix, "/A").same_as(PathParts::parse(PathFlavour::posix, "/a")));
}

TEST(Path, ConstructionAndTheOperationsOfThePlatformPath) {
    EXPECT_EQ(Path().text(), ".");
    EXPECT_EQ(Path("/exp", "data", Path("m1")).text(), "/exp/data/m1");
    // A later absolute part discards everything before it.
    EXPECT_EQ(Path("/exp", "/abs").text(), "/abs");
    EXPECT_THROW(Path("a", 3), TypeError);
    // The Windows class cannot be constructed on this platform, although PathParts handles the
    // Windows rules anywhere.
    EXPECT_THROW(WindowsPath2("C:/x"), Error);
    EXPECT_EQ(PosixPath2("a", "b").text(), "a/b");

    Path p("/exp/data/archive.tar.gz");
    EXPECT_EQ(p.type_name(), "PosixPath2");
    EXPECT_EQ(p.name(), "archive.tar.gz");
    // Only the last extension is the suffix, so "archive.tar.gz" splits into stem "archive.tar"
    // and suffix ".gz". A leading dot starts a name and not an extension, which leaves ".bashrc"
    // without a suffix.
    EXPECT_EQ(p.suffix(), ".gz");
    EXPECT_EQ(p.stem(), "archive.tar");
    EXPECT_EQ(p.parent().text(), "/exp/data");
    EXPECT_EQ(Path(".bashrc").suffix(), "");
    // The root counts as a part of its own.
    EXPECT_EQ(p.parts(), (std::vector<std::string>{"/", "exp", "data", "archive.tar.gz"}));
    EXPECT_TRUE(p.is_absolute());
    EXPECT_FALSE(Path("rel").is_absolute());
    EXPECT_EQ(p.join("x", "y").text(), "/exp/data/archive.tar.gz/x/y");
}

TEST(Path, ValueSemanticsFollowTheLocation) {
    Path a("/exp/data/");
    // The child makes the later comparisons meaningful: a path with children is compared with one
    // that has none.
    a["DATA"] = "d";
    Value v = a;
    EXPECT_EQ(v.kind(), Kind::path);
    EXPECT_EQ(v.str(), "/exp/data");
    // Inside a list the path is shown in its repr form, not as the bare text.
    EXPECT_EQ(Value::list({v}).str(), "[kitrel.Path(/exp/data)]");
    EXPECT_EQ(v, Path("/exp", "data").value());  // children play no part
    // Equal paths must have equal hashes, or the dictionary lookup below would miss the key. That
    // lookup uses "/exp/./data", which normalises to the same location.
    EXPECT_EQ(v.hash(), Path("/exp/data").value().hash());
    EXPECT_FALSE(v == Value("/exp/data"));
    Value d = Value::dict({{v, 1}});
    EXPECT_TRUE(d.as_dict().contains(Path("/exp/./data").value()));

    Value copy = v.deep_copy();
    EXPECT_EQ(copy, v);
    EXPECT_NE(copy.identity(), v.identity());
    EXPECT_TRUE(Path::from(copy).children().empty());
    // from accepts only a value that already holds a path and does not parse text.
    EXPECT_THROW(Path::from(Value("x")), TypeError);
}

TEST(PathChildren, TreeOfChildPaths) {
    Path exp("/exp");
    exp["DATA"] = "data";
    // The new child is resolved against the child DATA and not against the root: "/exp", then
    // "data", then "m1".
    exp["DATA"]["M1"] = "m1";
    exp["ABS"] = Path("/elsewhere");
    EXPECT_EQ(exp.child("DATA").text(), "/exp/data");
    EXPECT_EQ(exp["DATA"]["M1"].path().text(), "/exp/data/m1");
    EXPECT_EQ(exp.get("ABS").str(), "/elsewhere");

    // Reading a child shares it: children set on it grow the same tree.
    Path data = exp.child("DATA");
    // data is a handle on the child inside the tree and not a copy, so no assignment back to exp
    // is needed.
    data["M2"] = "m2";
    EXPECT_TRUE(exp.child("DATA").has("M2"));

    // A child set from a path takes the location only; an absolute one replaces this location.
    Path source("src");
    source["X"] = "x";
    exp["COPY"] = source;
    EXPECT_EQ(exp.child("COPY").text(), "/exp/src");
    EXPECT_TRUE(exp.child("COPY").children().empty());
    exp["ABS"] = Path("/src");
    EXPECT_EQ(exp.child("ABS").text(), "/src");

    // Setting DATA again replaces the child and its subtree.
    exp["DATA"] = "other";
    EXPECT_EQ(exp.child("DATA").text(), "/exp/other");
    EXPECT_FALSE(exp.child("DATA").has("M1"));
    std::vector<std::string> names;
    for (const auto& entry : exp.children()) names.emplace_back(entry.key.as_text());
    // Replacing a child keeps its original position. DATA was set last but is still listed first,
    // and COPY comes at the end because its name was the newest.
    EXPECT_EQ(names, (std::vector<std::string>{"DATA", "ABS", "COPY"}));
}

TEST(PathChildren, NamesThatCannotBeChildren) {
    Path p("/exp");
    for (const char* op : {"join", "summary", "makedirs", "listdir", "exists", "mkdir", "with_suffix"}) {
        try {
            p.set(op, "x");
            ADD_FAILURE() << op;
        } catch (const AttributeError& e) {
            // The complete message is compared, including the refused name.
            EXPECT_EQ(std::string(e.what()), std::string("Attribute \"") + op + "\" already exists");
        }
    }
    for (const char* property : {"name", "parent", "suffix", "stem", "parts"}) {
        EXPECT_THROW(p.set(property, "x"), AttributeError) << property;
    }
    EXPECT_TRUE(p.children().empty());  // unchanged by the failures
    EXPECT_THROW(p.get("missing"), AttributeError);
    // A child without a leading underscore must be text or a path, so a number is refused.
    EXPECT_THROW(p.set("X", 5), TypeError);

    // Names beginning with "_" hold plain values, without any test.
    p["_note"] = "x";
    // "join" is refused as a name, but the underscore makes this a different name that needs no
    // such check. It may hold a number too.
    p["_join"] = 5;
    EXPECT_EQ(p.get("_note"), Value("x"));
    EXPECT_EQ(p.get("_join"), Value(5));
    // child insists on a path, while get returns whatever is stored.
    EXPECT_THROW(p.child("_note"), TypeError);
}

TEST(PathChildren, SummaryWritesTheTree) {
    Path exp("/exp");
    exp["DATA"] = "data";
    exp["DATA"]["M1"] = "m1";
    exp["_note"] = "x";
    exp["LOG"] = "log";
    CoutCapture out;
    exp.summary();
    // Each level below the first is indented by two blanks, and a subtree follows its parent at
    // once. Plain values appear in the same list in insertion order, as stored and without the
    // location in front.
    EXPECT_EQ(out.text(), "DATA: /exp/data\n  M1: /exp/data/m1\n_note: x\nLOG: /exp/log\n");
}

TEST(PathChildren, SummaryAndMakedirsRefuseACycleThroughAPlainChild) {
    Path p("/exp");
    p["A"] = "a";
    // A path value shares its tree, so p now reaches itself through A and "_up". Walking this tree
    // without a check would not end.
    p.child("A")["_up"] = p;  // a plain value holding an ancestor
    {
        // The capture swallows whatever was written before the error, and its own block restores
        // std::cout right afterwards.
        CoutCapture out;
        EXPECT_THROW(p.summary(), Error);
    }
    p.child("A").set("_up", Value());  // break the cycle so the test does not leak
}

TEST_F(TempDirTest, MakedirsCreatesTheTreeDepthFirst) {
    Path root(dir_ / "root");
    root["A"] = "a";
    root["A"]["B"] = "b";
    root["_plain"] = "x";
    root["_empty"] = "";
    root["C"] = "c.txt";  // file-like names become directories too
    root.makedirs();
    EXPECT_TRUE(fs::is_directory(dir_ / "root/a/b"));
    EXPECT_TRUE(fs::is_directory(dir_ / "root/c.txt"));
    EXPECT_TRUE(fs::is_directory(dir_ / "x"));  // relative plain values: in the working directory
    root.makedirs();                          // exist_ok by default
    EXPECT_THROW(root.makedirs(false), fs::filesystem_error);

    Path bad(dir_.path());
    bad["_count"] = 3;
    EXPECT_THROW(bad.makedirs(), TypeError);
}

TEST_F(TempDirTest, MakedirsFailingPartWayKeepsWhatItMade) {
    write("", dir_ / "file");
    Path root(dir_.path());
    root["OK"] = "ok";
    root["BAD"] = "file/sub";
    root["LATER"] = "later";
    EXPECT_THROW(root.makedirs(), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(dir_ / "ok"));
    EXPECT_FALSE(fs::exists(dir_ / "later"));
}

TEST_F(TempDirTest, ListdirOnTheLocation) {
    fs::create_directory(dir_ / "sub");
    write("", dir_ / "a.txt");
    write("", dir_ / "B.TXT");
    Path p(dir_.path());
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(p.listdir()), (std::vector<std::string>{"B.TXT", "a.txt", "sub"}));
    EXPECT_EQ(p.listdir({.isdir = true}), (std::vector<std::string>{"sub"}));
    EXPECT_EQ(sorted(p.listdir({.isfile = ".txt", .join = true})),
              (std::vector<std::string>{(dir_ / "B.TXT").string(), (dir_ / "a.txt").string()}));
    EXPECT_THROW(Path(dir_ / "missing").listdir(), fs::filesystem_error);
}

}  // namespace
