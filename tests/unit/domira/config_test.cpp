/*
 * Checks the fixed settings, the values looked up in the environment, and the table of keyboard
 * keys. The environment tests change a variable and call the same lookup again, so they count on
 * it reading the environment at each call. The secret key test is one sequence whose steps build
 * on each other: a key from the environment, then a kept file, then no folder at all. The
 * environment is shared by the whole process, so a change made by one test stays visible to later
 * ones until it is put back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>
#include <set>
#include <string>

#include "domira/config.hpp"
#include "domira/errors.hpp"
#include "domira/log.hpp"
#include "scratch_folder.hpp"

namespace domira {
namespace {

TEST(Settings, HaveTheirValues) {
  EXPECT_EQ(config::STATIC_ROUTE, "/static");
  EXPECT_EQ(config::STATIC_DIRECTORY, "static/");
  EXPECT_EQ(config::STATIC_NAME, "static");
  EXPECT_TRUE(config::DEBUG);
  EXPECT_EQ(config::SESSION_COOKIE_NAME, "session_id");
  EXPECT_EQ(config::COOKIE_MAX_AGE, 86400);
  EXPECT_EQ(config::SERVER_LOG_LEVEL, "debug");
  EXPECT_EQ(config::HOST, "127.0.0.1");
  EXPECT_EQ(config::PORT, 8000);
  // Stops the test here if the list is empty, since the next line indexes its first element.
  ASSERT_EQ(config::ALLOWED_ORIGINS.size(), 1u);
  EXPECT_EQ(config::ALLOWED_ORIGINS[0], "http://127.0.0.1:8000");
}

// A cache folder of the test's own, given to the key's lookup as XDG_CACHE_HOME.
struct CacheFolder {
  // Declared before the constructor runs, which needs its path. As a member it is destroyed after
  // the destructor's body, so the variables are put back first and the folder is removed last.
  test_support::ScratchFolder folder{"domira-key"};
  // What the two variables held before; an empty string stands for "was not set". HOME is saved
  // although the constructor leaves it alone, because the secret key test unsets it.
  std::string saved_xdg, saved_home;
  CacheFolder() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME")) saved_xdg = xdg;
    if (const char* home = std::getenv("HOME")) saved_home = home;
    ::setenv("XDG_CACHE_HOME", folder.path().c_str(), 1);
  }
  // Runs on every way out of the test, a failed ASSERT included, so later tests find the variables
  // as they were.
  ~CacheFolder() {
    if (saved_xdg.empty()) ::unsetenv("XDG_CACHE_HOME");
    else ::setenv("XDG_CACHE_HOME", saved_xdg.c_str(), 1);
    // Nothing needs undoing when there was no HOME to begin with: the code here removes the
    // variable but gives it no other value.
    if (!saved_home.empty()) ::setenv("HOME", saved_home.c_str(), 1);
  }
};

// The permission bits of `file` alone, so that a test can compare them with an exact set of flags.
// An extra bit, such as read access for the group, makes the comparison fail.
std::filesystem::perms mode_of(const std::filesystem::path& file) {
  return std::filesystem::status(file).permissions() & std::filesystem::perms::mask;
}

// Host and port are looked up separately, each with its fixed setting as the fallback. Both
// variables are unset first, so a value in the developer's own shell cannot decide the result.
TEST(Settings, ListeningAddressComesFromTheEnvironmentOrHostAndPort) {
  ::unsetenv("DOMIRA_HOST");
  ::unsetenv("DOMIRA_PORT");
  EXPECT_EQ(config::listen_host(), "127.0.0.1");
  EXPECT_EQ(config::listen_port(), 8000);
  ::setenv("DOMIRA_HOST", "10.7.0.2", 1);
  EXPECT_EQ(config::listen_host(), "10.7.0.2");
  ::unsetenv("DOMIRA_HOST");

  struct Case {
    const char* text;
    int port;  // -1: refused
  };
  // The limits of the range and one step past them: 0 and 65535 are accepted, 65536 and -1 are
  // refused. The whole text has to be the number, so "80x" is refused rather than read as 80, and
  // a leading blank is refused too.
  for (Case c : {Case{"0", 0}, Case{"8123", 8123}, Case{"65535", 65535}, Case{"", 8000},
                 Case{"65536", -1}, Case{"-1", -1}, Case{"80x", -1}, Case{" 80", -1}}) {
    SCOPED_TRACE(c.text);
    ::setenv("DOMIRA_PORT", c.text, 1);
    // Any negative port in the table marks a text that must throw; it is not a value to compare
    // with.
    if (c.port < 0) {
      EXPECT_THROW(config::listen_port(), Error);
    } else {
      EXPECT_EQ(config::listen_port(), c.port);
    }
  }
  ::unsetenv("DOMIRA_PORT");
}

// Follows the key through its sources in order of precedence. Each step relies on the state the
// step before left in the cache folder, so the steps cannot be reordered.
TEST(Settings, SecretKeyComesFromTheEnvironmentOrIsKeptInAPrivateFile) {
  namespace fs = std::filesystem;
  std::vector<std::string> warnings;
  // Keeps warnings and drops other levels, so the counts below do not depend on what else is
  // logged. The sink refers to the local vector and must not outlive it.
  set_log_sink([&](LogLevel level, std::string_view text) {
    if (level == LogLevel::warning) warnings.emplace_back(text);
  });
  // Has to exist before the first lookup; otherwise the test would work on the key file in the
  // user's real cache folder.
  CacheFolder cache;
  const fs::path file = cache.folder / "domira" / "secret_key";
  EXPECT_EQ(config::secret_key_file(), file);

  ::setenv("DOMIRA_SECRET_KEY", "deployment-key-21-chr", 1);
  EXPECT_EQ(config::load_secret_key(), "deployment-key-21-chr");
  // A key from the environment is used as it is: nothing is logged and no file is written for it.
  EXPECT_TRUE(warnings.empty());
  EXPECT_FALSE(fs::exists(file));

  // Without it: made once, kept private, and the same at the next start.
  ::unsetenv("DOMIRA_SECRET_KEY");
  const std::string first = config::load_secret_key();
  // The generated key is 64 lowercase hexadecimal digits.
  EXPECT_EQ(first.size(), 64u);
  for (char c : first) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << "not hex: " << int(c);
  // Exact modes, 0600 for the file and 0700 for its folder: the owner alone has access.
  EXPECT_EQ(mode_of(file), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode_of(file.parent_path()), fs::perms::owner_all);
  EXPECT_EQ(config::load_secret_key(), first);
  // One warning for the load that made the key and one for the load that read it back, so a kept
  // key is reported at each load.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find(file.string()), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("DOMIRA_SECRET_KEY overrides it"), std::string::npos);

  // A key file that others could read, or that holds no key, is not used: a new one replaces it.
  struct Case {
    const char* name;
    std::string content;
    fs::perms mode;
  };
  // Each case breaks one rule and keeps the other. The first file holds a valid key with mode
  // 0640, the second has the right mode but a text that is too short.
  const Case cases[] = {
      {"readable by the group", first + "\n", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
      {"not a key", "short\n", fs::perms::owner_read | fs::perms::owner_write},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(file, std::ios::trunc) << c.content; }
    // Set explicitly after writing, because truncating an existing file keeps the mode it had.
    fs::permissions(file, c.mode);
    const std::string replaced = config::load_secret_key();
    // Tells a new key from a reused one in the first case, where the file holds `first` itself. In
    // the second case the length check does that, since "short" has 5 characters.
    EXPECT_NE(replaced, first);
    EXPECT_EQ(replaced.size(), 64u);
    EXPECT_EQ(mode_of(file), fs::perms::owner_read | fs::perms::owner_write);
    // A second load gives the same key, which shows that the replacement was stored and not just
    // returned.
    EXPECT_EQ(config::load_secret_key(), replaced);
  }

  // No folder to keep it in: a random key for this run, with the old warning.
  ::unsetenv("XDG_CACHE_HOME");
  ::unsetenv("HOME");
  // The loads above have added warnings of their own; the count below is for the two loads that
  // follow.
  warnings.clear();
  const std::string once = config::load_secret_key();
  EXPECT_EQ(once.size(), 64u);
  // With nowhere to store it, each call makes another key and warns again, hence two different
  // keys and two warnings.
  EXPECT_NE(config::load_secret_key(), once);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("sessions will not survive a restart"), std::string::npos);

  // SECRET_KEY keeps the key it read first.
  EXPECT_EQ(&config::SECRET_KEY(), &config::SECRET_KEY());
  // Takes out the sink that refers to `warnings` before that vector goes out of scope.
  set_log_sink({});
}

// The set drops duplicates, so its size equals the number of members only while no two share a
// value. Adding a member means raising 114 here and adding a row to the table in the next test.
TEST(Key, HasEveryMemberWithADistinctValue) {
  std::set<std::string_view> values;
  for (KEY key : all_keys()) {
    values.insert(key_value(key));
    EXPECT_EQ(key_from_value(key_value(key)), key);
  }
  EXPECT_EQ(values.size(), 114u);
  EXPECT_EQ(key_name(all_keys().front()), "A");
  EXPECT_EQ(key_name(all_keys().back()), "Tab");
}

// Every member, in declaration order, by name and by value (written out here, not taken from
// the macro that declares them, so that a member lost or renamed there shows).
TEST(Key, EveryMemberRoundTripsByNameAndValue) {
  struct Case {
    KEY member;
    const char* name;
    const char* code;
  };
  // A row's place matters: row i is compared with all_keys()[i]. Name and code are separate
  // columns because they can differ, as with Digit_0 and "Digit0" or Numpad_Add and "NumpadAdd".
  const Case members[] = {
      {KEY::A, "A", "KeyA"}, {KEY::B, "B", "KeyB"}, {KEY::C, "C", "KeyC"}, {KEY::D, "D", "KeyD"},
      {KEY::E, "E", "KeyE"}, {KEY::F, "F", "KeyF"}, {KEY::G, "G", "KeyG"}, {KEY::H, "H", "KeyH"},
      {KEY::I, "I", "KeyI"}, {KEY::J, "J", "KeyJ"}, {KEY::K, "K", "KeyK"}, {KEY::L, "L", "KeyL"},
      {KEY::M, "M", "KeyM"}, {KEY::N, "N", "KeyN"}, {KEY::O, "O", "KeyO"}, {KEY::P, "P", "KeyP"},
      {KEY::Q, "Q", "KeyQ"}, {KEY::R, "R", "KeyR"}, {KEY::S, "S", "KeyS"}, {KEY::T, "T", "KeyT"},
      {KEY::U, "U", "KeyU"}, {KEY::V, "V", "KeyV"}, {KEY::W, "W", "KeyW"}, {KEY::X, "X", "KeyX"},
      {KEY::Y, "Y", "KeyY"}, {KEY::Z, "Z", "KeyZ"}, {KEY::Digit_0, "Digit_0", "Digit0"},
      {KEY::Digit_1, "Digit_1", "Digit1"}, {KEY::Digit_2, "Digit_2", "Digit2"}, {KEY::Digit_3, "Digit_3", "Digit3"},
      {KEY::Digit_4, "Digit_4", "Digit4"}, {KEY::Digit_5, "Digit_5", "Digit5"}, {KEY::Digit_6, "Digit_6", "Digit6"},
      {KEY::Digit_7, "Digit_7", "Digit7"}, {KEY::Digit_8, "Digit_8", "Digit8"}, {KEY::Digit_9, "Digit_9", "Digit9"},
      {KEY::F1, "F1", "F1"}, {KEY::F2, "F2", "F2"}, {KEY::F3, "F3", "F3"}, {KEY::F4, "F4", "F4"},
      {KEY::F5, "F5", "F5"}, {KEY::F6, "F6", "F6"}, {KEY::F7, "F7", "F7"}, {KEY::F8, "F8", "F8"},
      {KEY::F9, "F9", "F9"}, {KEY::F10, "F10", "F10"}, {KEY::F11, "F11", "F11"}, {KEY::F12, "F12", "F12"},
      {KEY::F13, "F13", "F13"}, {KEY::F14, "F14", "F14"}, {KEY::F15, "F15", "F15"}, {KEY::F16, "F16", "F16"},
      {KEY::F17, "F17", "F17"}, {KEY::F18, "F18", "F18"}, {KEY::F19, "F19", "F19"}, {KEY::F20, "F20", "F20"},
      {KEY::Numpad_0, "Numpad_0", "Numpad0"}, {KEY::Numpad_1, "Numpad_1", "Numpad1"},
      {KEY::Numpad_2, "Numpad_2", "Numpad2"}, {KEY::Numpad_3, "Numpad_3", "Numpad3"},
      {KEY::Numpad_4, "Numpad_4", "Numpad4"}, {KEY::Numpad_5, "Numpad_5", "Numpad5"},
      {KEY::Numpad_6, "Numpad_6", "Numpad6"}, {KEY::Numpad_7, "Numpad_7", "Numpad7"},
      {KEY::Numpad_8, "Numpad_8", "Numpad8"}, {KEY::Numpad_9, "Numpad_9", "Numpad9"},
      {KEY::NumLock, "NumLock", "NumLock"}, {KEY::Numpad_Add, "Numpad_Add", "NumpadAdd"},
      {KEY::Numpad_Comma, "Numpad_Comma", "NumpadComma"}, {KEY::Numpad_Decimal, "Numpad_Decimal", "NumpadDecimal"},
      {KEY::Numpad_Divide, "Numpad_Divide", "NumpadDivide"}, {KEY::Numpad_Enter, "Numpad_Enter", "NumpadEnter"},
      {KEY::Numpad_Equal, "Numpad_Equal", "NumpadEqual"},
      {KEY::Numpad_Multiply, "Numpad_Multiply", "NumpadMultiply"},
      {KEY::Numpad_Subtract, "Numpad_Subtract", "NumpadSubtract"}, {KEY::ArrowDown, "ArrowDown", "ArrowDown"},
      {KEY::ArrowLeft, "ArrowLeft", "ArrowLeft"}, {KEY::ArrowRight, "ArrowRight", "ArrowRight"},
      {KEY::ArrowUp, "ArrowUp", "ArrowUp"}, {KEY::AltLeft, "AltLeft", "AltLeft"},
      {KEY::AltRight, "AltRight", "AltRight"}, {KEY::ControlLeft, "ControlLeft", "ControlLeft"},
      {KEY::ControlRight, "ControlRight", "ControlRight"}, {KEY::OSLeft, "OSLeft", "OSLeft"},
      {KEY::OSRight, "OSRight", "OSRight"}, {KEY::MetaLeft, "MetaLeft", "MetaLeft"},
      {KEY::MetaRight, "MetaRight", "MetaRight"}, {KEY::ShiftLeft, "ShiftLeft", "ShiftLeft"},
      {KEY::ShiftRight, "ShiftRight", "ShiftRight"}, {KEY::Backspace, "Backspace", "Backspace"},
      {KEY::CapsLock, "CapsLock", "CapsLock"}, {KEY::Delete, "Delete", "Delete"}, {KEY::Escape, "Escape", "Escape"},
      {KEY::End, "End", "End"}, {KEY::Home, "Home", "Home"}, {KEY::PageDown, "PageDown", "PageDown"},
      {KEY::PageUp, "PageUp", "PageUp"}, {KEY::Backquote, "Backquote", "Backquote"}, {KEY::Comma, "Comma", "Comma"},
      {KEY::Period, "Period", "Period"}, {KEY::Quote, "Quote", "Quote"}, {KEY::Semicolon, "Semicolon", "Semicolon"},
      {KEY::Backslash, "Backslash", "Backslash"}, {KEY::Slash, "Slash", "Slash"},
      {KEY::BracketLeft, "BracketLeft", "BracketLeft"}, {KEY::BracketRight, "BracketRight", "BracketRight"},
      {KEY::IntlBackslash, "IntlBackslash", "IntlBackslash"}, {KEY::Equal, "Equal", "Equal"},
      {KEY::IntlRo, "IntlRo", "IntlRo"}, {KEY::IntlYen, "IntlYen", "IntlYen"}, {KEY::Minus, "Minus", "Minus"},
      {KEY::Enter, "Enter", "Enter"}, {KEY::Space, "Space", "Space"}, {KEY::Tab, "Tab", "Tab"},
  };
  // Checked before the loop, which uses one index for both lists.
  ASSERT_EQ(std::size(members), KEY_COUNT);
  for (std::size_t i = 0; i < std::size(members); ++i) {
    const Case& c = members[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(all_keys()[i], c.member);
    EXPECT_EQ(key_name(c.member), c.name);
    EXPECT_EQ(key_value(c.member), c.code);
    EXPECT_EQ(key_from_value(c.code), c.member);
  }
  // Keys that are easily taken for the same one have separate members: the two Enter keys, and the
  // left OS and Meta keys.
  EXPECT_NE(key_from_value("NumpadEnter"), key_from_value("Enter"));
  EXPECT_NE(key_from_value("OSLeft"), key_from_value("MetaLeft"));
}

// The lookup takes exact codes. "A" and "Digit_0" are member names whose codes are "KeyA" and
// "Digit0", "keya" and "KEYA" differ in case, and "F21" is one past the last function key listed.
TEST(Key, RejectsNamesOtherCaseAndUnlistedCodes) {
  for (const char* code : {"A", "keya", "KEYA", "Digit_0", "Insert", "ContextMenu", "PrintScreen", "ScrollLock",
                           "Pause", "F21", "NumpadParenLeft", "MediaPlayPause", ""}) {
    EXPECT_THROW(key_from_value(code), ValueError) << code;
  }
  // Caught by hand to compare the message, which quotes the refused code; that "Insert" throws is
  // shown by the loop above.
  try {
    key_from_value("Insert");
  } catch (const ValueError& error) {
    EXPECT_STREQ(error.what(), "'Insert' is not a valid KEY");
  }
}

}  // namespace
}  // namespace domira
