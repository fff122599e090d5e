// scripts/dist, the publisher's side: signed release files that Debian's minisign accepts,
// and no release at all when anything about the keys is wrong.
#include "file_text.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "hub/constants.hpp"
#include "scratch_folder.hpp"
#include "test_digest.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read;

// Each test gets a scratch folder with two fresh key pairs, old and new, and a notes file.
// program() writes the file to release, dist() or run() calls the script, and written() and the
// log show the outcome. Call program() before dist(), which passes that file as the Linux program.
class Dist : public ::testing::Test {
 protected:
  void SetUp() override {
    // -W makes the keys without a password, so nothing waits for input. A failed ASSERT here keeps
    // the test body from running.
    ASSERT_EQ(sh("minisign -G -W -p old.pub -s old.key >/dev/null && minisign -G -W -p new.pub -s new.key >/dev/null"), 0)
        << "minisign is needed (scripts/install-deps)";
    test_support::write(dir / "notes.txt", "修复：\"引号\" 与 \\ 反斜杠\n\t第二行\n\n\n");
    // The byte E9 followed by a newline is not valid UTF-8, which one of the refusal cases relies
    // on.
    test_support::write(dir / "latin1.txt", "caf\xe9\n");
  }

  // system() returns a wait status and not the exit code: on Linux, exit 1 comes back as 256.
  // Compare the result with zero only.
  int sh(const std::string& command) { return std::system(("cd '" + dir.path().string() + "' && " + command).c_str()); }
  // Skips the first line of the key file and keeps the rest with its final newline, so two keys
  // joined with + stay on separate lines.
  std::string key_line(const char* pub) {
    std::string text = read(dir / pub);
    return text.substr(text.find('\n') + 1);
  }
  // A stand-in program that carries the given public keys, as a build with them does.
  void program(const std::string& carried) { test_support::write(dir / "vorandel", "\x7f" "ELF program " + carried); }
  // Runs scripts/dist into dir/out with `arguments`; its exit status, its messages in dir/log.
  int run(const std::string& arguments) {
    return sh(std::string(SOURCE_DIR) + "/scripts/dist --out out --release-tool " + RELEASE_TOOL + " " + arguments +
              " > log 2>&1");
  }
  int dist(const std::string& secret, const std::string& publics) {
    // An empty secret or publics leaves the whole option out, which is how a case asks for a run
    // without that key.
    return run("--base-url https://downloads.example.com/vorandel/ --notes notes.txt --linux vorandel" +
               (secret.empty() ? "" : " --signing-key " + secret) +
               (publics.empty() ? "" : " --public-keys '" + publics + "'"));
  }
  std::vector<std::string> written() {
    std::vector<std::string> names;
    if (fs::exists(dir / "out"))
      for (const auto& e : fs::directory_iterator(dir / "out")) names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  const test_support::ScratchFolder dir{"updater-dist"};
  const std::string name = "vorandel-" + hub::APP_VERSION + "-linux-x86_64";
};

TEST_F(Dist, WritesAReleaseThatMinisignAcceptsAndTheReplyThatAnnouncesIt) {
  program(key_line("old.pub") + key_line("new.pub"));
  // A rotation release: signed with the old key, the programs carry the old and the new.
  ASSERT_EQ(dist("old.key", "old.pub new.pub"), 0) << read(dir / "log");
  EXPECT_EQ(written(), (std::vector<std::string>{name, name + ".json", name + ".minisig"}));
  const std::string file = read(dir / "out" / name);
  EXPECT_EQ(file, read(dir / "vorandel"));

  // minisign looks for the signature beside the file, under its name plus .minisig. The trusted
  // comment it prints is itself covered by the signature, including the version, size and hash
  // matched next.
  ASSERT_EQ(sh("minisign -V -p old.pub -m out/" + name + " > verified"), 0) << read(dir / "verified");
  EXPECT_NE(read(dir / "verified")
                .find("Trusted comment: app=kestrine platform=linux-x86_64 version=" + hub::APP_VERSION + " file=" +
                      name + " size=" + std::to_string(file.size()) + " sha256=" + sha256_hex(file) + "\n"),
            std::string::npos)
      << read(dir / "verified");
  EXPECT_NE(sh("minisign -V -p new.pub -m out/" + name + " >/dev/null 2>&1"), 0) << "signed with the old key only";

  const boost::json::object reply = boost::json::parse(read(dir / "out" / (name + ".json"))).as_object();
  // Five members also means that there is no "patches" entry when --previous is not given.
  EXPECT_EQ(reply.size(), 5u);
  EXPECT_EQ(reply.at("version").as_string(), hub::APP_VERSION);
  // The base address ends in a slash here and has none in the patch test; both must give exactly
  // one slash before the file name.
  EXPECT_EQ(reply.at("download_url").as_string(), "https://downloads.example.com/vorandel/" + name);
  EXPECT_EQ(reply.at("md5").as_string(), md5_hex(file));
  EXPECT_EQ(reply.at("notes").as_string(), "修复：\"引号\" 与 \\ 反斜杠\n\t第二行") << "trailing blank lines dropped";
  EXPECT_EQ(reply.at("signature").as_string(), read(dir / "out" / (name + ".minisig")));
}

// With the earlier releases, a patch from each of the same platform, listed in the reply.
TEST_F(Dist, PatchesFromEarlierReleasesOfThePlatform) {
  program(key_line("old.pub") + std::string(100000, 'n'));
  fs::create_directories(dir / "earlier");
  // All but the tail matches the new program: 99,990 of its 100,000 repeated bytes, then "older".
  // That is why the patch can stay below 1000 bytes. The literal is split after \x7f because the E
  // would otherwise be read as a further hex digit.
  const std::string earlier = "\x7f" "ELF program " + key_line("old.pub") + std::string(99990, 'n') + "older";
  test_support::write(dir / "earlier" / "vorandel-1.0.0-linux-x86_64", earlier);
  // This file and the next must not lead to a patch: one is for another platform, the other is a
  // reply and not a program.
  test_support::write(dir / "earlier" / "vorandel-1.0.0-windows-x86_64.exe", "another platform");
  test_support::write(dir / "earlier" / "vorandel-1.0.0-linux-x86_64.json", "{}");
  ASSERT_EQ(run("--base-url https://h/v --notes notes.txt --linux vorandel --signing-key old.key --public-keys old.pub "
                "--previous earlier"), 0) << read(dir / "log");
  const std::string patch = name + ".from-1.0.0.zst";
  EXPECT_EQ(written(), (std::vector<std::string>{name, name + ".from-1.0.0.zst", name + ".json", name + ".minisig"}));
  const boost::json::object reply = boost::json::parse(read(dir / "out" / (name + ".json"))).as_object();
  ASSERT_EQ(reply.at("patches").as_array().size(), 1u);
  const auto& entry = reply.at("patches").as_array()[0].as_object();
  EXPECT_EQ(entry.at("base_sha256").as_string(), sha256_hex(earlier));
  EXPECT_EQ(entry.at("download_url").as_string(), "https://h/v/" + patch);
  EXPECT_EQ(entry.at("size").to_number<std::uint64_t>(), fs::file_size(dir / "out" / patch));
  EXPECT_EQ(entry.at("md5").as_string(), md5_hex(read(dir / "out" / patch)));
  EXPECT_LT(fs::file_size(dir / "out" / patch), 1000u);
  // Rebuilds the new program from the earlier one with the zstd tool itself; --long=27 allows a
  // window of 2^27 bytes (128 MiB).
  ASSERT_EQ(sh("zstd -q -d --long=27 --patch-from=earlier/vorandel-1.0.0-linux-x86_64 out/" + patch + " -o applied"), 0);
  EXPECT_EQ(read(dir / "applied"), read(dir / "vorandel"));
}

TEST_F(Dist, RefusesAndWritesNothingWhenTheKeysAreWrong) {
  struct Case {
    const char* name;
    std::string carried;  // the keys the program carries
    std::string secret;
    std::string publics;
    const char* message;
  };
  // Each row breaks one thing and keeps the rest consistent. In the third, the program carries
  // new.pub and new.pub is given, so only the old secret key is out of step. The message is
  // matched so that a run that fails for another reason does not pass.
  const Case cases[] = {
      {"no secret key", key_line("old.pub"), "", "old.pub", "give the publisher's secret key"},
      {"no public keys", key_line("old.pub"), "old.key", "", "give the public keys"},
      {"a secret key that is not the public key's", key_line("new.pub"), "old.key", "new.pub",
       "does not verify with UPDATE_PUBLIC_KEYS"},
      {"a program without the public key", key_line("old.pub"), "old.key", "old.pub new.pub",
       "does not carry the public key of new.pub"},
      {"a public key file for the secret key", key_line("old.pub"), "old.pub", "old.pub", "not a minisign secret key"},
  };
  for (const auto& c : cases) {
    program(c.carried);
    EXPECT_NE(dist(c.secret, c.publics), 0) << c.name;
    EXPECT_NE(read(dir / "log").find(c.message), std::string::npos) << c.name << ": " << read(dir / "log");
    EXPECT_EQ(written(), std::vector<std::string>{}) << c.name;
  }
}

TEST_F(Dist, RefusesWhatCannotMakeAWorkingReplyAndWritesNothing) {
  program(key_line("old.pub"));
  // The right keys go into each run, so a refusal comes from the arguments in the row.
  const std::string keys = " --signing-key old.key --public-keys old.pub";
  struct Case {
    const char* what;
    std::string arguments;
  } cases[] = {
      {"no base address", "--notes notes.txt --linux vorandel"},
      {"not http", "--base-url ftp://host/v --notes notes.txt --linux vorandel"},
      {"blank in the address", "--base-url 'https://host/a b' --notes notes.txt --linux vorandel"},
      {"quote in the address", "--base-url 'https://host/a\"b' --notes notes.txt --linux vorandel"},
      {"no notes", "--base-url https://host/v --linux vorandel"},
      {"notes not UTF-8", "--base-url https://host/v --notes latin1.txt --linux vorandel"},
      {"no program", "--base-url https://host/v --notes notes.txt --linux missing"},
      {"missing Windows program", "--base-url https://host/v --notes notes.txt --linux vorandel --windows missing.exe"},
      {"a certificate without its password", "--base-url https://host/v --notes notes.txt --windows vorandel "
                                             "--authenticode-pfx notes.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(run(c.arguments + keys), 0) << c.what;
    EXPECT_NE(read(dir / "log").find("dist: "), std::string::npos) << c.what << ": " << read(dir / "log");
    // Stricter than an empty list: even the folder must be absent, also when the Linux program is
    // there and only the Windows one is missing.
    EXPECT_FALSE(fs::exists(dir / "out")) << c.what;
  }
}

}  // namespace
