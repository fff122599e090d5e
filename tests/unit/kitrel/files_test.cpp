// Text files: encodings, line ends, the lazy line reader.
#include <gtest/gtest.h>

#include "kitrel/kitrel.hpp"
#include "scratch_folder.hpp"

namespace {

using test_support::ScratchFolder;

TEST(TextFiles, EncodingRoundTrips) {
    ScratchFolder dir{"kitrel"};
    const std::string text = "中文 text, ümlaut\nzweite Zeile\n";
    struct Case {
        const char* encoding;
        std::string bytes_of_zhong;  // how 中 is stored
    };
    for (const Case& c : {Case{"utf-8", "\xe4\xb8\xad"}, Case{"GBK", "\xd6\xd0"}, Case{"gb18030", "\xd6\xd0"},
                          Case{"UTF8", "\xe4\xb8\xad"}}) {
        kitrel::write(text, dir / "f.txt", c.encoding);
        EXPECT_EQ(dir.read("f.txt").substr(0, c.bytes_of_zhong.size()), c.bytes_of_zhong) << c.encoding;
        EXPECT_EQ(kitrel::read(dir / "f.txt", c.encoding), text) << c.encoding;
    }
    // Characters beyond GBK: GB18030 stores them in four bytes, GBK refuses them.
    kitrel::write("表情😀", dir / "e.txt", "gb18030");
    EXPECT_EQ(dir.read("e.txt"), "\xb1\xed\xc7\xe9\x94\x39\xfc\x36");
    EXPECT_EQ(kitrel::read(dir / "e.txt", "gb18030"), "表情😀");
    EXPECT_THROW(kitrel::write("😀", dir / "e.txt", "gbk"), kitrel::ValueError);
    kitrel::write("plain", dir / "d.txt");  // the system default
    EXPECT_EQ(kitrel::read(dir / "d.txt"), "plain");
    EXPECT_FALSE(kitrel::kitrel::default_encoding().empty());
}

TEST(TextFiles, DecodingAndEncodingFailuresAreValueErrors) {
    ScratchFolder dir{"kitrel"};
    struct Case {
        std::string bytes;
        const char* encoding;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"ok\xff", "utf-8", "'utf-8' codec can't decode byte 0xff in position 2"},
        {"\xe4\xb8", "utf-8", "'utf-8' codec can't decode byte 0xe4 in position 0: unexpected end of data"},
        {"\xed\xa0\x80", "utf-8", "'utf-8' codec can't decode byte 0xed in position 0"},  // a surrogate
        {"a\xd6", "gbk", "'gbk' codec can't decode byte 0xd6 in position 1: unexpected end of data"},
    };
    for (const auto& c : cases) {
        dir.write("bad.txt", c.bytes);
        try {
            (void)kitrel::read(dir / "bad.txt", c.encoding);
            ADD_FAILURE() << c.message;
        } catch (const kitrel::ValueError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
    // A character the encoding cannot hold: the existing file is left as it was.
    dir.write("keep.txt", "old");
    EXPECT_THROW(kitrel::write("x中", dir / "keep.txt", "latin-1"), kitrel::ValueError);
    EXPECT_EQ(dir.read("keep.txt"), "old");
    EXPECT_THROW(kitrel::read(dir / "keep.txt", "no-such-encoding"), kitrel::ValueError);
    EXPECT_THROW(kitrel::read(dir / "missing.txt"), std::filesystem::filesystem_error);
}

TEST(TextFiles, LineEndsAreTranslatedOnRead) {
    ScratchFolder dir{"kitrel"};
    dir.write("mixed.txt", "a\r\nb\rc\nd\r");
    EXPECT_EQ(kitrel::read(dir / "mixed.txt", "utf-8"), "a\nb\nc\nd\n");
    EXPECT_EQ(kitrel::readlines(dir / "mixed.txt", "utf-8"),
              (std::vector<std::string>{"a\n", "b\n", "c\n", "d\n"}));
    kitrel::write("x\ny\n", dir / "w.txt", "utf-8");
    EXPECT_EQ(dir.read("w.txt"), "x\ny\n");  // the platform's line end here is "\n"
}

TEST(TextFiles, WriteTruncatesAppendAdds) {
    ScratchFolder dir{"kitrel"};
    kitrel::write("long first content", dir / "f.txt", "utf-8");
    kitrel::write("short", dir / "f.txt", "utf-8");
    kitrel::append(" more", dir / "f.txt", "utf-8");
    kitrel::append("new", dir / "g.txt", "utf-8");
    EXPECT_EQ(kitrel::read(dir / "f.txt", "utf-8"), "short more");
    EXPECT_EQ(kitrel::read(dir / "g.txt", "utf-8"), "new");
}

TEST(TextFiles, ReadlinesKeepsLineFeedsButNotAMissingLastOne) {
    ScratchFolder dir{"kitrel"};
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a\nb", {"a\n", "b"}},
        {"a\nb\n", {"a\n", "b\n"}},
        {"", {}},
        {"\n\n", {"\n", "\n"}},
    };
    for (const auto& [content, lines] : cases) {
        dir.write("f.txt", content);
        EXPECT_EQ(kitrel::readlines(dir / "f.txt", "utf-8"), lines) << content;
    }
}

TEST(Readline, IsLazyAndCrossesChunkBoundaries) {
    ScratchFolder dir{"kitrel"};
    // Nothing is opened before the first line is asked for.
    auto lazy = kitrel::readline(dir / "later.txt", "gbk");
    std::string expected;
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
        std::string line = "第" + std::to_string(i) + "行";
        expected += line + "\n";
        bytes += kitrel::kitrel::encode(line, "gbk") + (i % 2 ? "\r\n" : "\r");
    }
    dir.write("later.txt", bytes);  // > 64 KiB, so "\r\n" and characters straddle chunks
    std::string joined;
    std::size_t count = 0;
    for (const std::string& line : lazy) {
        joined += line;
        ++count;
    }
    EXPECT_EQ(count, 20000u);
    EXPECT_EQ(joined, expected);
    EXPECT_FALSE(lazy.next().has_value());

    auto missing = kitrel::readline(dir / "none.txt");
    EXPECT_THROW(missing.next(), std::filesystem::filesystem_error);
}

// Counts this process's descriptors through Linux's /proc. Iterating opens a descriptor of its
// own, which is included in each call, so only differences between two calls mean anything.
std::size_t open_files() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

TEST(Readline, OpensOnFirstLineClosesWhenExhaustedOrDropped) {
    ScratchFolder dir{"kitrel"};
    dir.write("f.txt", "one\ntwo\nthree");
    const std::size_t before = open_files();
    {
        auto lines = kitrel::readline(dir / "f.txt", "utf-8");
        EXPECT_EQ(open_files(), before);
        EXPECT_EQ(lines.next(), std::optional<std::string>("one\n"));
        EXPECT_EQ(open_files(), before + 1);
    }
    EXPECT_EQ(open_files(), before);  // dropped before the end

    auto lines = kitrel::readline(dir / "f.txt", "utf-8");
    std::vector<std::string> all(lines.begin(), lines.end());
    EXPECT_EQ(all, (std::vector<std::string>{"one\n", "two\n", "three"}));
    EXPECT_EQ(open_files(), before);  // exhausted
}

}  // namespace
