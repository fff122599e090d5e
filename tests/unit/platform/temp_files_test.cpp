/*
 * Checks that temporary files end up in a folder and in files that belong to the current user
 * alone, whatever already sits at their names. Two case tables plant an entry, call
 * private_temp_dir or OutputFile, and then look at the entry itself rather than at what a link
 * points to. The fixture supplies a shared parent folder and a victim file outside the private
 * folder, whose text must survive. Cases that need another owner run only as root.
 */
#include "file_text.hpp"
#include "scratch_folder.hpp"
#include "platform/temp_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// An account other than ours, for files that belong to someone else (needs root to plant).
constexpr uid_t OTHER_UID = 65534;

using test_support::read;

using test_support::write;

class TempFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(root.path().c_str(), 01777);  // shared, like /tmp
    outside = root / "victim";
    write(outside, "precious");
  }

  // Giving a file away with chown takes root, so for other users these cases are skipped and do
  // not fail.
  bool can_plant_foreign() const { return ::geteuid() == 0; }
  void expect_victim_untouched(const std::string& label) {
    EXPECT_EQ(read(outside), "precious") << label;
    // symlink_status looks at the entry itself, so a victim swapped for a link to a file with the
    // same text would fail too.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(outside))) << label;
  }

  test_support::ScratchFolder root{"temp-files"};
  fs::path outside;
};

TEST_F(TempFiles, PrivateFolderIsMadeClosedAndReused) {
  fs::path dir = platform::private_temp_dir(root.path());
  EXPECT_EQ(dir.parent_path(), root.path());
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  write(dir / "kept", "x");
  // The second call has to return the same folder with its contents; "kept" would be gone if it
  // were made afresh.
  EXPECT_EQ(platform::private_temp_dir(root.path()), dir);
  EXPECT_EQ(read(dir / "kept"), "x");
}

// Whatever someone else put at the private folder's name is refused, and left as it was.
TEST_F(TempFiles, PrivateFolderNameTakenByAnythingElseIsRefused) {
  // Has to match the name that private_temp_dir picks, for example kestrine-1000 for user id 1000.
  // Otherwise the plants would lie beside it and nothing would be refused.
  const fs::path name = root / ("kestrine-" + std::to_string(::geteuid()));
  const fs::path elsewhere = root / "elsewhere";
  struct Case {
    const char* name;
    std::function<void()> plant;
    bool needs_root;
  };
  const Case cases[] = {
      {"link to a folder of ours",
       [&] {
         // The target is our own folder with mode 0700, so the link is the only ground for
         // refusal.
         fs::create_directory(elsewhere);
         ::chmod(elsewhere.c_str(), 0700);
         fs::create_directory_symlink(elsewhere, name);
       },
       false},
      {"link to nowhere", [&] { fs::create_symlink(root / "nowhere", name); }, false},
      {"plain file", [&] { write(name, "x"); }, false},
      {"folder open to others", [&] { fs::create_directory(name); ::chmod(name.c_str(), 0777); }, false},
      {"folder of another account",
       [&] {
         fs::create_directory(name);
         ::chmod(name.c_str(), 0700);
         ASSERT_EQ(::chown(name.c_str(), OTHER_UID, OTHER_UID), 0);
       },
       true},
  };
  for (const auto& c : cases) {
    if (c.needs_root && !can_plant_foreign()) continue;
    // remove_all on a link deletes the link and not its target, hence the separate call for
    // elsewhere.
    fs::remove_all(name);
    fs::remove_all(elsewhere);
    c.plant();
    fs::file_status before = fs::symlink_status(name);
    EXPECT_THROW(platform::private_temp_dir(root.path()), std::system_error) << c.name;
    EXPECT_EQ(fs::symlink_status(name).type(), before.type()) << c.name;
    EXPECT_FALSE(fs::exists(root / "nowhere")) << c.name;
    if (fs::exists(elsewhere)) {
      EXPECT_TRUE(fs::is_empty(elsewhere)) << c.name;
    }
  }
}

// Planted at the file's own name: a link, a second name of another file, a file of another
// account. Creating or appending never writes through them: the other file stays as it was,
// and the result is a new plain file of ours, closed to others.
TEST_F(TempFiles, PlantedEntriesAreReplacedNeverWrittenThrough) {
  const fs::path dir = platform::private_temp_dir(root.path());
  const fs::path name = dir / "kestrine_update.log";
  struct Case {
    const char* name;
    std::function<void()> plant;
    bool needs_root;
  };
  const Case cases[] = {
      {"link", [&] { fs::create_symlink(outside, name); }, false},
      {"dangling link", [&] { fs::create_symlink(root / "made-through-link", name); }, false},
      {"hard link", [&] { fs::create_hard_link(outside, name); }, false},
      {"file of another account",
       [&] {
         write(name, "theirs");
         ASSERT_EQ(::chown(name.c_str(), OTHER_UID, OTHER_UID), 0);
       },
       true},
  };
  using Open = platform::OutputFile (*)(const fs::path&);
  // Both functions share one signature, so one loop runs the plants against each: 2 x 4 = 8 rounds
  // as root, 2 x 3 = 6 otherwise.
  const std::pair<const char*, Open> opens[] = {{"create", &platform::OutputFile::create},
                                               {"append", &platform::OutputFile::append}};
  for (const auto& [how, open] : opens) {
    for (const auto& c : cases) {
      if (c.needs_root && !can_plant_foreign()) continue;
      const std::string label = std::string(how) + ", " + c.name;
      fs::remove(name);
      c.plant();
      {
        platform::OutputFile f = open(name);
        EXPECT_TRUE(f.write("ours")) << label;
        EXPECT_TRUE(f.close()) << label;
      }
      expect_victim_untouched(label);
      EXPECT_FALSE(fs::exists(root / "made-through-link")) << label;
      struct stat st {};
      ASSERT_EQ(::lstat(name.c_str(), &st), 0) << label;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << label;
      EXPECT_EQ(st.st_uid, ::geteuid()) << label;
      // Had the planted hard link been kept, the file would still have two names; a count of 1
      // shows a new file.
      EXPECT_EQ(st.st_nlink, 1u) << label;
      EXPECT_EQ(st.st_mode & 077, 0u) << label;
      // This holds for append as well: text behind a planted entry, such as "theirs", is not
      // carried over.
      EXPECT_EQ(read(name), "ours") << label;
    }
  }
}

TEST_F(TempFiles, CreateReplacesOurFileAndAppendKeepsIt) {
  const fs::path dir = platform::private_temp_dir(root.path());
  write(dir / "a", "earlier\n");
  write(dir / "b", "earlier\n");
  {
    // There is no explicit close here: leaving the block destroys f, and the text must be in the
    // file by then.
    auto f = platform::OutputFile::create(dir / "a");
    EXPECT_TRUE(f.write("new\n"));
  }
  {
    auto f = platform::OutputFile::append(dir / "b");
    EXPECT_TRUE(f.write("new\n"));
  }
  EXPECT_EQ(read(dir / "a"), "new\n");
  EXPECT_EQ(read(dir / "b"), "earlier\nnew\n");
  EXPECT_THROW(platform::OutputFile::create(dir / "missing" / "x"), std::system_error);
}

}  // namespace
