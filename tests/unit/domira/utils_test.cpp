/*
 * Checks two helpers: `make_replacements`, which fills placeholders in a text, and the class
 * registry behind `get_all_subclasses`. Replacements are applied one after another in the order
 * given, each to the result of the one before. A value is first cleaned of blank lines and common
 * indentation, then its later lines are indented to the column of the placeholder. The registry
 * knows only what `register_class` was told, a class followed by its direct bases, so the classes
 * are registered before they are queried.
 */
#include <gtest/gtest.h>

#include "domira/utils.hpp"

namespace domira {
namespace {

TEST(MakeReplacements, IndentsDedentsAndDropsBlankLines) {
  struct Case {
    const char* what;
    std::string text;
    Replacements replacements;
    std::string expected;
  };
  // The indent is worked out once per placeholder, from its first occurrence. In the row with two
  // occurrences at columns 2 and 10, the second line of the value gets two blanks both times. The
  // order of the list decides about nesting: with "%a%" first, the "%b%" it brings in is still
  // replaced, while with "%b%" first it comes too late and stays.
  const Case cases[] = {
      {"two lines under a placeholder after four blanks", "a\n    %x%\nb", {{"%x%", "one\ntwo"}},
       "a\n    one\n    two\nb"},
      {"common indentation removed, extra kept", "    %x%", {{"%x%", "    p\n      q\n    r"}},
       "    p\n      q\n    r"},
      {"every character before the placeholder counts", "x = %x%", {{"%x%", "1\n2"}}, "x = 1\n    2"},
      {"characters, not bytes, count", "\xc3\xa9\xc3\xa9%x%", {{"%x%", "1\n2"}}, "\xc3\xa9\xc3\xa9" "1\n  2"},
      {"empty value", "[%x%]", {{"%x%", ""}}, "[]"},
      {"only line breaks and blanks", "[%x%]", {{"%x%", "\n  \n\t\n"}}, "[]"},
      {"blank lines and final break dropped", "  %x%", {{"%x%", "a\n\n   \nb\n"}}, "  a\n  b"},
      {"CR LF breaks become line feeds", "%x%", {{"%x%", "a\r\nb\rc"}}, "a\nb\nc"},
      {"trailing whitespace of a line stays", " %x%", {{"%x%", "a  \nb\t"}}, " a  \n b\t"},
      {"all occurrences use the first line's column", "  %x%\n          %x%", {{"%x%", "a\nb"}},
       "  a\n  b\n          a\n  b"},
      {"a number is written in decimal", "port %p%", {{"%p%", 8000}}, "port 8000"},
      {"later placeholder inside an earlier value is replaced", "%a%", {{"%a%", "<%b%>"}, {"%b%", "B"}}, "<B>"},
      {"earlier placeholder inside a later value stays", "%a%", {{"%b%", "B"}, {"%a%", "<%b%>"}}, "<%b%>"},
      {"first line's own leading whitespace is kept", "[%x%]", {{"%x%", "   a\nb"}}, "[   a\n b]"},
      {"tabs and spaces have nothing in common", "%x%", {{"%x%", "\ta\n  b"}}, "\ta\n  b"},
      {"column counted from the last line break before it", "ab\r\n  %x%\n%x%", {{"%x%", "1\n2"}},
       "ab\r\n  1\n  2\n1\n  2"},
      {"placeholder at the start of a line after a carriage return", "ab\r%x%", {{"%x%", "1\n2"}},
       "ab\r1\n2"},
      {"a placeholder that does not occur", "nothing here", {{"%x%", "value"}}, "nothing here"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(make_replacements(c.text, c.replacements), c.expected) << c.what;
  }
}

TEST(MakeReplacements, LeavesTheTemplateUnchanged) {
  const std::string text = "a %x% b";
  EXPECT_EQ(make_replacements(text, {{"%x%", "X"}}), "a X b");
  EXPECT_EQ(text, "a %x% b");
}

struct Root {};
struct Left : Root {};
struct Right : Root {};
// Inheritance is not virtual, so Root is reached along two paths, through Left and through Right.
// Diamond and Leaf are therefore the classes a plain walk would meet twice.
struct Diamond : Left, Right {};
struct Leaf : Diamond {};
struct Alone {};

TEST(GetAllSubclasses, WalksEveryDepthAndReturnsEachClassOnce) {
  register_class<Root>("Root");
  register_class<Left, Root>("Left");
  register_class<Right, Root>("Right");
  register_class<Diamond, Left, Right>("Diamond");
  register_class<Leaf, Diamond>("Leaf");
  register_class<Alone>("Alone");

  std::set<std::string> names;
  for (const ClassInfo* info : get_all_subclasses<Root>()) names.insert(info->name);
  EXPECT_EQ(names, (std::set<std::string>{"Left", "Right", "Diamond", "Leaf"}));
  // The set of names above would hide repeats, but this count does not: without removing
  // duplicates, Diamond and Leaf would each come twice and give 6. Root itself is not part of its
  // own result.
  EXPECT_EQ(get_all_subclasses<Root>().size(), 4u);
  EXPECT_TRUE(get_all_subclasses<Leaf>().empty());
  EXPECT_TRUE(get_all_subclasses<Alone>().empty());
}

}  // namespace
}  // namespace domira
