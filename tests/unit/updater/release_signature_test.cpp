// Release signatures in minisign's format: key and statement texts, and both directions
// against Debian's minisign, an independent implementation.
#include "updater/release_check.hpp"

#include "file_text.hpp"
#include "scratch_folder.hpp"
#include "test_release.hpp"
#include "updater/file_facts.hpp"
#include "updater/minisign_sign.hpp"
#include "updater/release_statement.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace updater {
namespace {

namespace fs = std::filesystem;
using updater_test::TestPublisher;

// Builds every input from two generated keys, so a refusal comes from the text around the keys or
// from a key that was cut, and then checks that the order of the keys survives parsing.
TEST(PublicKeys, KeyFilesAndBareKeysOneAfterAnother) {
  TestPublisher a, b;
  const std::string a_file = a.public_key(), b_file = b.public_key();
  // A key file is one line of comment and then the key line. What follows the first line break is
  // the bare key with its own line break still at the end, which is why the CRLF case below drops
  // one character before it adds blanks.
  const std::string b_bare = b_file.substr(b_file.find('\n') + 1);
  struct Case {
    const char* name;
    std::string text;
    std::size_t keys;  // npos: refused
  };
  // Empty text parses to zero keys and is no error, so a caller has to treat an empty list as a
  // case of its own. One bad line refuses the whole text: "text" starts with a good key file and
  // still yields no keys.
  const Case cases[] = {
      {"a key file", a_file, 1},
      {"a bare key", b_bare, 1},
      {"two key files (rotation)", a_file + b_file, 2},
      {"CRLF, blanks and empty lines", "\r\n  " + b_bare.substr(0, b_bare.size() - 1) + "  \r\n\r\n" + a_file, 2},
      {"nothing", "", 0},
      {"a signature line", "RUSpsWodkubfJKjagZERESRwTmP7ebewHoKbBu7cxVfypMeLP1NgInAB8OYX1TjsGjssfdG7k3zltbNw7iosw4qbAbDuQc/lgAg=",
       std::string::npos},
      {"a cut key", a_file.substr(0, a_file.size() - 10), std::string::npos},
      {"text", a_file + "hello\n", std::string::npos},
  };
  for (const auto& c : cases) {
    std::string error;
    auto keys = minisign::parse_public_keys(c.text, error);
    // Fatal, so that a wrong outcome ends the test with the parser's own message.
    ASSERT_EQ(keys.has_value(), c.keys != std::string::npos) << c.name << ": " << error;
    if (keys) {
      EXPECT_EQ(keys->size(), c.keys) << c.name;
    } else {
      EXPECT_FALSE(error.empty()) << c.name;
    }
  }
  std::string error;
  auto both = minisign::parse_public_keys(a_file + b_file, error);
  ASSERT_TRUE(both);
  // The second key of the text has to come back at index 1, with both its id and its key bytes
  // intact.
  EXPECT_EQ((*both)[1].id, b.key.id);
  EXPECT_EQ((*both)[1].key, b.key.public_key().key);
}

// Fixes the exact text of a statement first and then feeds variations of it to the parser, so that
// formatting and parsing are held to the same form.
TEST(ReleaseStatementText, RequiredFieldsOnceAndPlainValues) {
  const std::string sha(64, 'a');
  const ReleaseStatement s{"kestrine", "linux-x86_64", "1.2.0", "vorandel-1.2.0-linux-x86_64", 1165336, sha};
  const std::string text = format_statement(s);
  EXPECT_EQ(text, "app=kestrine platform=linux-x86_64 version=1.2.0 file=vorandel-1.2.0-linux-x86_64 size=1165336 sha256=" + sha);
  struct Case {
    std::string text;
    bool valid;
  };
  // Fields are parted by exactly one space, so the doubled space after "kestrine" is refused. The
  // other refusals are a repeated app, a missing app, a size with trailing text (1x), a negative
  // size, upper-case hex in the digest and an empty version.
  const Case cases[] = {
      {text, true},
      {"note=later " + text + " extra=1", true},  // fields of other names are ignored
      {text + " app=other", false},
      {"platform=linux-x86_64 version=1.2.0 file=f size=1 sha256=" + sha, false},
      {"app=kestrine platform=linux-x86_64 version=1.2.0 file=f size=1x sha256=" + sha, false},
      {"app=kestrine platform=linux-x86_64 version=1.2.0 file=f size=-1 sha256=" + sha, false},
      {"app=kestrine platform=linux-x86_64 version=1.2.0 file=f size=1 sha256=" + std::string(64, 'A'), false},
      {"app=kestrine platform=linux-x86_64 version= file=f size=1 sha256=" + sha, false},
      {"app=kestrine  platform=linux-x86_64 version=1 file=f size=1 sha256=" + sha, false},
      {"timestamp:1700000000\tfile:f", false},  // minisign's default comment
      {"", false},
  };
  for (const auto& c : cases) {
    std::string error;
    auto parsed = parse_statement(c.text, error);
    EXPECT_EQ(parsed.has_value(), c.valid) << c.text << ": " << error;
    if (parsed) {
      // Both accepted cases contain the formatted statement whole, so one pair of expected values
      // serves for them.
      EXPECT_EQ(parsed->sha256, sha);
      EXPECT_EQ(parsed->size, 1165336u);
    }
  }
  // A space inside a value would read back as the end of the field: "file=a b" becomes "file=a"
  // and a stray "b". Formatting therefore throws instead of writing a statement that cannot be
  // parsed.
  ReleaseStatement blank = s;
  blank.file = "a b";
  EXPECT_THROW(format_statement(blank), std::invalid_argument);
}

// Each side's signatures checked by the other: Debian's minisign signs and the program checks,
// vorandel_release's signing code signs and minisign checks.
class WithMinisign : public ::testing::Test {
 protected:
  // A fatal failure in here keeps the test body from running, so a machine without minisign
  // reports that one reason and not a row of failed commands.
  void SetUp() override {
    ASSERT_EQ(std::system("minisign -v >/dev/null 2>&1"), 0) << "minisign is not installed (scripts/install-deps)";
    file = dir / "vorandel-1.2.0-linux-x86_64";
    // The stream is a temporary and closes at the end of the statement, so all 100007 bytes are on
    // disk before minisign or read_file_facts opens the file.
    std::ofstream(file, std::ios::binary) << std::string(100000, 'v') << "release";
  }

  // Runs in the scratch folder, so commands can use bare file names. The result is the raw status
  // of std::system, and 0 means that both the cd and the command succeeded.
  int sh(const std::string& command) { return std::system(("cd '" + dir.path().string() + "' && " + command).c_str()); }
  // Size and digest come from the file on disk, so this matches whatever the file holds at the
  // time of the call. The platform is a parameter so that a correctly signed statement can still
  // be the wrong one.
  std::string statement(const char* platform = "linux-x86_64") {
    auto facts = read_file_facts(file);
    return format_statement(ReleaseStatement{"kestrine", platform, "1.2.0", file.filename().string(), facts->size,
                                             facts->sha256});
  }
  // Returns nothing when the release is accepted and the refusal text otherwise. It reads the
  // .minisig beside the file, so a signature has to be written before each call.
  std::optional<std::string> check(const std::string& pub_file) {
    std::string error;
    auto keys = minisign::parse_public_keys(test_support::read(dir / pub_file), error);
    EXPECT_TRUE(keys) << error;
    return check_release(boost::json::value(test_support::read(file.string() + ".minisig")), *keys,
                         ReleaseExpectation{"kestrine", "linux-x86_64", "1.2.0", "1.1.0"}, *read_file_facts(file));
  }

  test_support::ScratchFolder dir{"updater-minisign"};
  fs::path file;
};

TEST_F(WithMinisign, TheProgramAcceptsWhatMinisignSigned) {
  // -W makes a key without a password, so the signing commands below run without a prompt.
  ASSERT_EQ(sh("minisign -G -W -p plain.pub -s plain.key >/dev/null"), 0);
  struct Case {
    const char* name;
    std::string sign;  // the minisign command
    const char* refusal;  // nullptr: accepted
  };
  // Refusals are compared as prefixes, because details may follow. -t sets the trusted comment,
  // which carries the statement; without it minisign writes its own comment, which has none of the
  // required fields. -l signs the file itself where the default signs its hash.
  const Case cases[] = {
      {"prehashed (minisign's default)", "minisign -S -s plain.key -m " + file.filename().string() + " -t '" + statement() + "'", nullptr},
      {"legacy", "minisign -S -l -s plain.key -m " + file.filename().string() + " -t '" + statement() + "'",
       "签名格式无效（a legacy signature of the whole file (sign with minisign's default)）"},
      {"minisign's own trusted comment", "minisign -S -s plain.key -m " + file.filename().string(), "发布声明无效"},
      {"another platform's statement",
       "minisign -S -s plain.key -m " + file.filename().string() + " -t '" + statement("windows-x86_64") + "'",
       "发布声明属于平台 windows-x86_64，不是 linux-x86_64"},
  };
  for (const auto& c : cases) {
    // Each command writes the signature to the same .minisig name, so check has to run before the
    // next case signs.
    ASSERT_EQ(sh(c.sign + " >/dev/null"), 0) << c.name;
    auto refusal = check("plain.pub");
    if (!c.refusal) {
      // The message is built only when the expectation fails, and then refusal holds a value, so
      // dereferencing it there is valid.
      EXPECT_FALSE(refusal) << c.name << ": " << *refusal;
    } else {
      ASSERT_TRUE(refusal) << c.name;
      EXPECT_TRUE(refusal->starts_with(c.refusal)) << c.name << ": " << *refusal;
    }
  }
}

TEST_F(WithMinisign, MinisignAcceptsWhatWeSignedWithItsKeys) {
  ASSERT_EQ(sh("minisign -G -W -p plain.pub -s plain.key >/dev/null"), 0);
  // minisign asks for a new password twice, hence the two equal lines on its input.
  ASSERT_EQ(sh("printf 'pass word\\npass word\\n' | minisign -G -p sealed.pub -s sealed.key >/dev/null 2>&1"), 0);
  struct Case {
    const char* key;
    const char* pub;
    std::string password;
  };
  for (const Case& c : {Case{"plain.key", "plain.pub", ""}, Case{"sealed.key", "sealed.pub", "pass word"}}) {
    int asked = 0;
    // The callback counts how often a password is requested: a plain key must not ask at all, a
    // sealed one exactly once.
    auto key = minisign::read_secret_key(test_support::read(dir / c.key), [&] {
      ++asked;
      return c.password;
    });
    EXPECT_EQ(asked, c.password.empty() ? 0 : 1) << c.key;
    auto facts = read_file_facts(file);
    // Signing takes the file's BLAKE2b digest and not its bytes, the prehashed form that minisign
    // uses by default. The temporary stream is closed before minisign reads the signature.
    std::ofstream(file.string() + ".minisig", std::ios::binary) << minisign::sign(key, facts->blake2b, statement());
    EXPECT_EQ(sh("minisign -V -p " + std::string(c.pub) + " -m " + file.filename().string() + " > verified"), 0) << c.key;
    // minisign prints the trusted comment after verifying, so finding the statement here shows
    // that it arrived unchanged as signed text.
    EXPECT_NE(test_support::read(dir / "verified").find("Trusted comment: " + statement()), std::string::npos) << c.key;
    // The program's own check has to agree with minisign about the same signature.
    EXPECT_FALSE(check(c.pub)) << c.key;
  }
  // A wrong password and a file that is no secret key both end in KeyError, so a caller needs a
  // single handler for them.
  EXPECT_THROW(minisign::read_secret_key(test_support::read(dir / "sealed.key"), [] { return std::string("wrong"); }),
               minisign::KeyError);
  EXPECT_THROW(minisign::read_secret_key(test_support::read(dir / "plain.pub"), [] { return std::string(); }),
               minisign::KeyError);
}

}  // namespace
}  // namespace updater
