// The packaged program's payload and its resource directory. Fixtures are packed by the same
// script the build uses (cmake/pack_payload.cmake).
#include <unistd.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hub/resources/payload.hpp"
#include "hub/resources/program_files.hpp"
#include "hub/resources/remove_tree.hpp"
#include "hub/resources/repair.hpp"
#include "hub/resources/resource_dir.hpp"
#include "platform/process.hpp"
#include "scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace hub::resources;
using Files = std::vector<std::pair<std::string, std::string>>;  // member name, content

// A file that cannot be opened gives an empty string, the same as an empty file. Callers that care
// about the difference must check existence in another way, as expect_holds does by counting.
std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates missing parent folders and replaces earlier content. The stream is a temporary, so the
// file is closed when the statement ends and the next line can read, resize or pack it.
void put(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

class Resources : public ::testing::Test {
 protected:
  // Must stay declared before root, whose initialiser uses it.
  test_support::ScratchFolder work{"hub-resources"};
  // Not created by the fixture, so a test can check that nothing was unpacked by asking whether it
  // exists.
  fs::path root = work / "cache" / "vorandel";  // of the resource directories

  // A packaged "executable" called `name` carrying `files`.
  fs::path pack(const std::string& name, const Files& files) {
    // Named after the output, so several programs can be packed in one test without mixing their
    // sources. The list and the program are written here too, so no member may be called "members"
    // or "program".
    fs::path sources = work / (name + ".src");
    std::string list;
    for (const auto& [member, content] : files) {
      put(sources / member, content);
      // One line for each member: its name in the payload, a tab, and the file to read it from.
      // The order of files becomes the order of the payload's members.
      list += member + "\t" + (sources / member).string() + "\n";
    }
    put(sources / "members", list);
    // The literal is split because E is a hexadecimal digit: written in one piece, the escape
    // would run on into it.
    put(sources / "program", "\x7f" "ELF not really, but the bytes of a program\n");
    fs::path out = work / name;
    auto r = platform::run_capture(std::string(CMAKE_COMMAND) + " -DPROGRAM=" + (sources / "program").string() +
                                   " -DMEMBERS=" + (sources / "members").string() + " -DOUTPUT=" + out.string() +
                                   " -P " + PACK_SCRIPT + " 2>&1");
    // Not an ASSERT, which cannot be used in a function that returns a value. The output includes
    // the script's error text, thanks to 2>&1.
    EXPECT_EQ(r.status, 0) << r.output;
    return out;
  }

  // For tests that need a payload: its absence becomes an exception, which ends the test. Damage
  // is reported by Payload::read itself, as a PayloadError.
  Payload payload_of(const fs::path& exe) {
    std::optional<Payload> p = Payload::read(exe);
    if (!p) throw std::runtime_error("no payload in " + exe.string());
    return *p;
  }

  // Whether `dir` holds exactly `files` (and the stamp).
  void expect_holds(const fs::path& dir, const Files& files) {
    // The count finds files too many and files missing, which the comparison of contents alone
    // would not: a missing empty.txt would read as "" and match.
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (entry.is_regular_file() && entry.path().filename() != STAMP_FILE && entry.path().filename() != IN_USE_FILE)
        ++count;
    EXPECT_EQ(count, files.size()) << dir;
    for (const auto& [member, content] : files) EXPECT_EQ(bytes_of(dir / member), content) << member;
  }
};

// The first member starts with a zero byte, so its length of 9 (three control bytes and "module")
// is given explicitly; otherwise the string would end before it began. Tests reach tool.tcl as
// element 1, so the order matters.
const Files kFiles = {{"vorandel_main.so", std::string("\0\1\2module", 9)},
                      {"tool.tcl", "puts 工具\n"},
                      {"empty.txt", ""},
                      {"lib/tcl8.6/init.tcl", "# init\n"}};

TEST_F(Resources, PayloadListsEveryMemberAndCopiesItsBytes) {
  Payload p = payload_of(pack("app", kFiles));
  ASSERT_EQ(p.members().size(), kFiles.size());
  for (std::size_t i = 0; i < kFiles.size(); ++i) {
    EXPECT_EQ(p.members()[i].name, kFiles[i].first);
    std::ostringstream out;
    p.copy(p.members()[i], out);
    EXPECT_EQ(out.str(), kFiles[i].second);
  }
  EXPECT_EQ(p.build_id().size(), 16u);
  // Same files, same build; one byte more, another build.
  EXPECT_EQ(payload_of(pack("same", kFiles)).build_id(), p.build_id());
  Files changed = kFiles;
  // A blank after the last line changes only the content of one member, not the names or their
  // number.
  changed[1].second += " ";
  EXPECT_NE(payload_of(pack("changed", changed)).build_id(), p.build_id());
  // A program without a payload is an unpackaged build.
  put(work / "plain", "just a program, no payload at its end");
  // No payload is an empty result, not an exception; program_files relies on this to run from a
  // build folder.
  EXPECT_FALSE(Payload::read(work / "plain"));
}

// Each case breaks one rule of the format in a copy of a good program. The replacements are as
// long as what they replace, so the other offsets stay right and the intended check is the one
// reached.
TEST_F(Resources, DamagedPayloadIsRefusedBeforeAnythingIsWritten) {
  const std::string good = bytes_of(pack("app", kFiles));
  // The trailer has a fixed size and ends the file, so its fields are found by counting from here.
  const std::size_t trailer = good.size() - TRAILER_SIZE;
  // "<size> <digest> tool.tcl" in the index; tool_line is at the blank before the name.
  const std::size_t tool_line = good.rfind(" tool.tcl\n");
  ASSERT_NE(tool_line, std::string::npos);
  // The digest ends just before the blank at tool_line. One blank precedes it, so digest_at - 2 is
  // the last digit of the size: tool.tcl has 12 bytes in UTF-8, and turning the 2 into a 1 makes
  // the sum of the sizes one too small.
  const std::size_t digest_at = tool_line - DIGEST_DIGITS;
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"build id not hex", [&](std::string& b) { b[trailer + 19] = 'Z'; }},
      {"members larger than the file", [&](std::string& b) { b.replace(trailer + 36, 12, "999999999999"); }},
      {"index larger than the bound", [&](std::string& b) { b.replace(trailer + 49, 8, "09999999"); }},
      {"member name climbs out", [&](std::string& b) { b.replace(tool_line + 1, 8, "../x.tcl"); }},
      {"sizes do not add up", [&](std::string& b) { b[digest_at - 2] = '1'; }},
      {"digest not hex", [&](std::string& b) { b[digest_at + 5] = 'G'; }},
      {"digest cut short", [&](std::string& b) { b[digest_at + 60] = ' '; }},
      {"index line without a name", [&](std::string& b) { b[tool_line] = '_'; }},
      {"cut short", [&](std::string& b) { b.erase(0, trailer - 20); }},
  };
  // The "cut short" case removes bytes from the front and keeps the last 20 before the trailer.
  // The trailer is still readable, but the file is smaller than it says.
  for (const Case& c : cases) {
    std::string damaged = good;
    c.damage(damaged);
    put(work / "damaged", damaged);
    // Must throw, not return an empty result, or a damaged package would pass for an unpackaged
    // program.
    EXPECT_THROW(Payload::read(work / "damaged"), PayloadError) << c.what;
  }
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(Resources, FirstStartUnpacksAndLaterStartsUseWhatIsThere) {
  Payload p = payload_of(pack("app", kFiles));
  ResourceDir first = ensure_resource_dir(p, root);
  EXPECT_TRUE(first.unpacked);
  // The directory is named after the build id, which is how a later start finds it and how builds
  // stay apart.
  EXPECT_EQ(first.path, root / p.build_id());
  expect_holds(first.path, kFiles);

  put(first.path / "left-by-the-test", "x");  // gone if the directory were written again
  ResourceDir second = ensure_resource_dir(p, root);
  EXPECT_FALSE(second.unpacked);
  EXPECT_EQ(second.path, first.path);
  EXPECT_TRUE(fs::exists(first.path / "left-by-the-test"));
  // One entry under root: the temporary directory used for unpacking has not stayed behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

TEST_F(Resources, DirectoryThatIsNotWholeIsReplaced) {
  Payload p = payload_of(pack("app", kFiles));
  // A real payload, so that its stamp is well formed and only belongs to another build.
  Payload other = payload_of(pack("other", {{"tool.tcl", "other build\n"}}));
  const fs::path dir = root / p.build_id();
  struct Case {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"member cut short", [&] { fs::resize_file(dir / "vorandel_main.so", 3); }},
      {"member missing", [&] { fs::remove(dir / "lib/tcl8.6/init.tcl"); }},
      {"member grown", [&] { put(dir / "empty.txt", "now with bytes"); }},
      {"no stamp: a start that stopped halfway", [&] { fs::remove(dir / STAMP_FILE); }},
      {"stamp of another payload", [&] { put(dir / STAMP_FILE, other.build_id() + "\n" + other.index()); }},
      {"empty directory", [&] { fs::remove_all(dir); fs::create_directories(dir); }},
      {"a file in its place", [&] { fs::remove_all(dir); put(dir, "not a directory"); }},
  };
  for (const Case& c : cases) {
    // Makes the directory whole before each case. The result is dropped at once, so nobody holds
    // the directory when it is damaged and it may be replaced; one in use is mended in place
    // instead.
    ensure_resource_dir(p, root);
    c.damage();
    // Checked before the next start, to show that the damage itself is noticed and not just
    // repaired by chance.
    EXPECT_FALSE(is_whole(dir, p)) << c.what;
    ResourceDir again = ensure_resource_dir(p, root);
    EXPECT_TRUE(again.unpacked) << c.what;
    expect_holds(dir, kFiles);
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1) << c.what;
  }
}

TEST_F(Resources, EachBuildHasItsOwnDirectoryAndTheNewOneClearsWhatOthersLeft) {
  Payload old_build = payload_of(pack("old", kFiles));
  Files next_files = kFiles;
  next_files[1].second = "puts 新版工具\n";
  Payload new_build = payload_of(pack("new", next_files));
  // With equal ids the second start would find the first one's directory and the rest of the test
  // would prove nothing.
  ASSERT_NE(old_build.build_id(), new_build.build_id());

  // Only the path is kept. The ResourceDir dies at the end of this statement and with it the hold
  // that would protect the directory from removal.
  const fs::path old_dir = ensure_resource_dir(old_build, root).path;  // that program has ended
  // Temporary directories of starts that crashed long ago, and of one writing right now.
  const fs::path abandoned = root / "0123456789abcdef.tmp-1", busy = root / (new_build.build_id() + ".tmp-2");
  put(abandoned / "tool.tcl", "half");
  put(busy / "tool.tcl", "half");
  // Set after the file is put inside, because adding an entry renews the folder's time. One minute
  // past the limit is enough to count as abandoned; busy keeps its fresh time and must survive.
  fs::last_write_time(abandoned, fs::file_time_type::clock::now() - ABANDONED_AFTER - std::chrono::minutes(1));

  ResourceDir new_dir = ensure_resource_dir(new_build, root);
  EXPECT_TRUE(new_dir.unpacked);
  EXPECT_NE(new_dir.path, old_dir);
  expect_holds(new_dir.path, next_files);
  EXPECT_FALSE(fs::exists(old_dir));
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(busy));
}

TEST_F(Resources, TwoBuildsRunningAtOnceKeepTheirDirectories) {
  Payload old_build = payload_of(pack("old", kFiles));
  Files next_files = kFiles;
  next_files[1].second = "puts 新版工具\n";
  Payload new_build = payload_of(pack("new", next_files));

  // Optional so that the test can end this "program" with reset() while the others go on.
  std::optional<ResourceDir> old_running = ensure_resource_dir(old_build, root);
  ASSERT_TRUE(old_running->in_use);
  ResourceDir new_running = ensure_resource_dir(new_build, root);
  EXPECT_TRUE(new_running.unpacked);
  // Starting another build clears old directories, but must pass over one whose in_use is still
  // held.
  EXPECT_TRUE(is_whole(old_running->path, old_build)) << "the running build's files were taken";
  expect_holds(old_running->path, kFiles);
  // A second program of the new build shares its directory; its start removes nothing.
  ResourceDir new_again = ensure_resource_dir(new_build, root);
  EXPECT_FALSE(new_again.unpacked);
  EXPECT_TRUE(new_again.in_use);
  // Once the old program has ended, the next clean-up removes its directory.
  const fs::path old_dir = old_running->path;
  // The path was copied first, since it goes away with the object.
  old_running.reset();
  // Called directly, because a start that finds its directory whole does not clean up.
  remove_other_builds(root, new_build.build_id());
  EXPECT_FALSE(fs::exists(old_dir));
  expect_holds(new_running.path, next_files);
}

// Replacing the directory would take files from under the program that holds it, so only the
// members are written again. A file that does not belong to the payload shows the difference: it
// survives mending but not replacement.
TEST_F(Resources, DamagedDirectoryInUseIsMendedInPlace) {
  Payload p = payload_of(pack("app", kFiles));
  ResourceDir running = ensure_resource_dir(p, root);
  put(running.path / "kept-by-the-running-program", "x");  // gone if the directory were replaced
  fs::resize_file(running.path / "vorandel_main.so", 3);
  ResourceDir second = ensure_resource_dir(p, root);
  // Also true for mending in place: it says that members were written, not that the directory is
  // new.
  EXPECT_TRUE(second.unpacked);
  EXPECT_EQ(second.path, running.path);
  Files with_kept = kFiles;
  with_kept.emplace_back("kept-by-the-running-program", "x");
  expect_holds(running.path, with_kept);
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

TEST_F(Resources, DigestsOfThePayloadAreTheFilesSha256) {
  struct Case {
    std::string bytes, sha256;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes: padding takes a block
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    put(work / "f", c.bytes);
    EXPECT_EQ(file_digest(work / "f"), c.sha256) << c.bytes.size();
  }
  // A missing file gives an empty digest instead of an exception; it equals no real digest, so the
  // file counts as different.
  EXPECT_EQ(file_digest(work / "missing"), "");
  // The packing script's digests (CMake's SHA-256) are the same for every member.
  Payload p = payload_of(pack("app", kFiles));
  for (std::size_t i = 0; i < kFiles.size(); ++i) {
    put(work / "member", kFiles[i].second);
    // Two implementations must agree here, the script's when packing and the program's when
    // checking, or intact files would look damaged.
    EXPECT_EQ(p.members()[i].digest, file_digest(work / "member")) << kFiles[i].first;
  }
}

TEST_F(Resources, RepairWritesAgainWhatDiffersFromTheDigests) {
  Payload p = payload_of(pack("app", kFiles));
  const fs::path dir = root / p.build_id();
  struct Case {
    const char* what;
    std::function<void()> damage;
    // The names repair_resource_dir returns, in the payload's order: tool.tcl comes before the
    // file in lib because kFiles lists it first.
    std::vector<std::string> written;
  } cases[] = {
      {"nothing damaged", [] {}, {}},
      {"same-size damage of the module", [&] { put(dir / "vorandel_main.so", std::string("\0\1\2mOdule", 9)); },
       {"vorandel_main.so"}},
      {"same-size damage of two members",
       [&] {
         put(dir / "tool.tcl", "puts 工具!\n");
         put(dir / "lib/tcl8.6/init.tcl", "# INIT\n");
       },
       {"tool.tcl", "lib/tcl8.6/init.tcl"}},
      {"member missing", [&] { fs::remove(dir / "empty.txt"); }, {"empty.txt"}},
      {"member replaced by a folder", [&] { fs::remove(dir / "tool.tcl"); put(dir / "tool.tcl" / "x", "x"); },
       {"tool.tcl"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Held until the end of the round, so the repair works on a directory in use. The cases share
    // one directory, each starting from what the round before repaired.
    ResourceDir running = ensure_resource_dir(p, root);
    c.damage();
    // Digests find what sizes cannot: "module" and "mOdule" both make a file of 9 bytes. Members
    // that match are left alone, so an undamaged directory gives an empty list.
    EXPECT_EQ(repair_resource_dir(p, dir), c.written);
    expect_holds(dir, kFiles);
    EXPECT_TRUE(is_whole(dir, p));
    // No file is left beside the repaired ones.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 6);  // 3 files, lib, stamp, lock
  }
}

TEST_F(Resources, ADamagedDirectoryThatCannotBeChangedEndsInAClearErrorAtOnce) {
  Payload p = payload_of(pack("app", kFiles));
  const fs::path dir = ensure_resource_dir(p, root).path;
  // Damaged before the folder is locked, so that the next start has a reason to change it.
  fs::resize_file(dir / "tool.tcl", 1);
  // Immutable: not even root may add, remove or rename anything in it, or rename it.
  if (std::system(("chattr +i '" + dir.string() + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "this file system cannot make a folder immutable";
  const auto start = std::chrono::steady_clock::now();
  try {
    ensure_resource_dir(p, root);
    // Reached only if the start succeeds. An exception of another type is not caught and fails the
    // test too.
    ADD_FAILURE() << "no error";
  } catch (const fs::filesystem_error& e) {
    // The message must name the directory concerned, recognised by its build id.
    EXPECT_NE(std::string(e.what()).find(p.build_id()), std::string::npos) << e.what();
  }
  // A start may not spend long on retries when the obstacle is permanent.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // Has to come before the last start, which could not replace the folder otherwise.
  std::system(("chattr -i '" + dir.string() + "'").c_str());
  // Once it can be changed again, the next start replaces it.
  EXPECT_TRUE(ensure_resource_dir(p, root).unpacked);
  expect_holds(dir, kFiles);
}

TEST_F(Resources, RemovalOfAReadOnlyTreeEnds) {
  put(work / "tree" / "a" / "b" / "file", "x");
  put(work / "tree" / "top", "y");
  fs::permissions(work / "tree" / "a" / "b" / "file", fs::perms::owner_read);
  // Without write permission on the folder an ordinary user cannot delete the file in it, so
  // remove_tree has to restore the permission on its way.
  fs::permissions(work / "tree" / "a" / "b", fs::perms::owner_read | fs::perms::owner_exec);
  // False means no error. A path that does not exist gives the same result, so callers need not
  // check first.
  EXPECT_FALSE(remove_tree(work / "tree"));
  EXPECT_FALSE(fs::exists(work / "tree"));
  EXPECT_FALSE(remove_tree(work / "never-there"));
  // A link is removed, never what it points to.
  put(work / "kept", "z");
  fs::create_directory(work / "with-link");
  fs::create_symlink(work / "kept", work / "with-link" / "link");
  EXPECT_FALSE(remove_tree(work / "with-link"));
  EXPECT_EQ(bytes_of(work / "kept"), "z");
}

// Six threads stand for six programs started together on an empty cache. Whichever comes first
// unpacks; the others must end up with its directory instead of failing or writing their own.
TEST_F(Resources, StartsAtOnceUnpackOnceAndLeaveNoTemporaryDirectory) {
  Payload p = payload_of(pack("app", kFiles));
  // Atomic because the threads count at the same time; the values are compared only after all have
  // been joined.
  std::atomic<int> unpacked{0}, failed{0};
  std::vector<std::thread> starts;
  for (int i = 0; i < 6; ++i)
    starts.emplace_back([&] {
      // An exception that left the thread's function would end the whole test program, so it is
      // counted instead.
      try {
        if (ensure_resource_dir(p, root).unpacked) ++unpacked;
      } catch (const std::exception&) {
        ++failed;
      }
    });
  for (std::thread& t : starts) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(unpacked, 1);
  expect_holds(root / p.build_id(), kFiles);
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

TEST_F(Resources, UnpackagedProgramUsesItsOwnDirectory) {
  put(work / "bin" / "vorandel", "a program without payload");
  ProgramFiles files = program_files(work / "bin" / "vorandel", root);
  EXPECT_FALSE(files.packaged);
  EXPECT_EQ(files.base_dir, work / "bin");
  // An unpackaged program must not even create the cache folder.
  EXPECT_FALSE(fs::exists(root));

  ProgramFiles packaged = program_files(pack("app", kFiles), root);
  EXPECT_TRUE(packaged.packaged);
  // A packaged program gets a directory directly under root, not the folder its executable is in.
  EXPECT_EQ(packaged.base_dir.parent_path(), root);
}

}  // namespace
