// cmd, now, os::makedirs and os::listdir.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "kitrel/kitrel.hpp"
#include "scoped_cwd.hpp"
#include "scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ScratchFolder;

TEST(Cmd, MergesOutputInOrderAndIgnoresTheStatus) {
    // The second argument runs the text through a shell, which the semicolons and the redirection
    // need. The exit status 3 raises nothing.
    EXPECT_EQ(kitrel::cmd("echo out; echo err 1>&2; echo out2; exit 3", true), "out\nerr\nout2\n");
    // Both "\r\n" and a lone "\r" come back as "\n", and no line end is added after the c.
    EXPECT_EQ(kitrel::cmd({"sh", "-c", "printf 'a\\r\\nb\\rc'"}), "a\nb\nc");
    // The failing program's own error output comes back.
    std::string out = kitrel::cmd({"ls", "/no/such/dir/kitrel"});
    EXPECT_NE(out.find("No such file"), std::string::npos) << out;
    // Without a shell a text names the program alone.
    EXPECT_EQ(kitrel::cmd("pwd"), fs::current_path().string() + "\n");
    // Without a shell the whole text is the program's name, space included, and no such program
    // can be started.
    EXPECT_THROW(kitrel::cmd("echo hi"), std::system_error);
    // A program that cannot start throws, unlike ls above, which ran and failed.
    EXPECT_THROW(kitrel::cmd({"/no/such/program"}), std::system_error);
}

TEST(Cmd, DecodesWithTheEncoding) {
    // The octal escapes are the bytes 0xD6 0xD0, which are one character in GBK.
    EXPECT_EQ(kitrel::cmd("printf '\\326\\320'", true, "gbk"), "中");
    // \377 is the byte 0xFF, which never occurs in UTF-8, so decoding throws instead of putting in
    // a replacement.
    EXPECT_THROW(kitrel::cmd("printf '\\377'", true, "utf-8"), kitrel::ValueError);
}

// True when `text` has the shape of `pattern`, where '9' stands for any decimal digit.
bool has_shape(const std::string& text, std::string_view pattern) {
    // Comparing the sizes first keeps pattern[i] in range in the loop below.
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // With the pattern "9-", the text "4-" passes, "4_" fails on the second character and "x-"
        // on the first.
        bool ok = pattern[i] == '9' ? text[i] >= '0' && text[i] <= '9' : text[i] == pattern[i];
        if (!ok) return false;
    }
    return true;
}

TEST(Now, FormatsAndTheFormatError) {
    // Only the shape can be checked, since the time moves on between calls.
    EXPECT_TRUE(has_shape(kitrel::now(), "9999-99-99_99-99-99")) << kitrel::now();
    EXPECT_TRUE(has_shape(kitrel::now("_"), "999999_999999")) << kitrel::now("_");
    try {
        kitrel::now("x");
        // Reached only when now() did not throw. FAIL() records the failure and returns from the
        // test, so the handler below does not see it.
        FAIL();
    } catch (const kitrel::Error& e) {
        EXPECT_STREQ(e.what(), "format has to be one of ['-', '_']");
    }
}

TEST(Makedirs, CreatesParentsAndHonoursExistOk) {
    ScratchFolder dir{"kitrel"};
    kitrel::os::makedirs(dir / "a/b/c");
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_NO_THROW(kitrel::os::makedirs(dir / "a/b"));
    // The same existing folder that passed by default is an error once the flag is false.
    EXPECT_THROW(kitrel::os::makedirs(dir / "a/b", false), fs::filesystem_error);
    dir.write("file", "x");
    // A regular file in the way is an error even though existing folders are accepted, both as the
    // last part and, below, as a parent.
    EXPECT_THROW(kitrel::os::makedirs(dir / "file"), fs::filesystem_error);
    EXPECT_THROW(kitrel::os::makedirs(dir / "file/sub"), fs::filesystem_error);
}

class Listdir : public testing::Test {
protected:
    // Runs before each test, so each starts from a new tree. The folder d.txt shows that an
    // extension filter must also look at the kind of entry, and the two links show that kinds are
    // judged by what a link points to.
    void SetUp() override {
        for (const char* f : {"a.txt", "B.Txt", ".gitignore", "noext", "..x", "c.md"}) dir.write(f, "x");
        fs::create_directory(dir / "sub");
        fs::create_directory(dir / "d.txt");
        fs::create_symlink(dir / "sub", dir / "link_to_dir");
        fs::create_symlink(dir / "a.txt", dir / "link.txt");
    }
    // Directories are listed in no fixed order, so results are sorted before comparing. The order
    // is by bytes, which puts "B.Txt" before "a.txt".
    static std::vector<std::string> sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    std::string p(const std::string& name) const { return (dir / name).string(); }
    ScratchFolder dir{"kitrel"};
};

TEST_F(Listdir, FilterRules) {
    using kitrel::os::ListdirOptions;
    struct Case {
        const char* name;
        ListdirOptions options;
        std::vector<std::string> expected;
    };
    // isfile takes a truth value or an extension. The extension includes its dot, so "txt" matches
    // nothing, and "" picks files without one, among them names with only leading dots such as
    // ".gitignore" and "..x".
    const std::vector<Case> cases = {
        {"all", {}, {"..x", ".gitignore", "B.Txt", "a.txt", "c.md", "d.txt", "link.txt", "link_to_dir", "noext", "sub"}},
        {"dirs (links count)", {.isdir = true}, {"d.txt", "link_to_dir", "sub"}},
        {"files (links count)", {.isfile = true}, {"..x", ".gitignore", "B.Txt", "a.txt", "c.md", "link.txt", "noext"}},
        {"extension any case", {.isfile = ".TXT"}, {"B.Txt", "a.txt", "link.txt"}},
        {"extension without dot", {.isfile = "txt"}, {}},
        {"no extension", {.isfile = ""}, {"..x", ".gitignore", "noext"}},
        {"joined dirs", {.isdir = true, .join = true}, {p("d.txt"), p("link_to_dir"), p("sub")}},
        {"joined md", {.isfile = ".md", .join = true}, {p("c.md")}},
    };
    for (const auto& c : cases) EXPECT_EQ(sorted(kitrel::os::listdir(dir.path(), c.options)), c.expected) << c.name;
}

TEST_F(Listdir, CurrentDirectoryAndTheAssertion) {
    kitrel_test::ScopedCwd cwd(dir.path());
    // With no path given the joined names carry no prefix: "sub", not "./sub".
    EXPECT_EQ(sorted(kitrel::os::listdir({.isdir = true, .join = true})),
              (std::vector<std::string>{"d.txt", "link_to_dir", "sub"}));
    try {
        // An empty extension still counts as asking for files, so it clashes with isdir.
        kitrel::os::listdir({.isdir = true, .isfile = ""});
        FAIL();
    } catch (const kitrel::AssertionError& e) {
        EXPECT_STREQ(e.what(), "only one of argument \"isdir\" and \"isfile\" can be True");
    }
    EXPECT_THROW(kitrel::os::listdir("missing"), fs::filesystem_error);
    EXPECT_THROW(kitrel::os::listdir(""), fs::filesystem_error);  // an empty path names nothing
}

}  // namespace
