#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "domira/config.hpp"
#include "domira/errors.hpp"
#include "domira/log.hpp"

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
  ASSERT_EQ(config::ALLOWED_ORIGINS.size(), 1u);
  EXPECT_EQ(config::ALLOWED_ORIGINS[0], "http://127.0.0.1:8000");
}

TEST(Settings, SecretKeyComesFromTheEnvironmentOrIsRandomWithAWarning) {
  std::vector<std::string> warnings;
  set_log_sink([&](LogLevel level, std::string_view text) {
    if (level == LogLevel::warning) warnings.emplace_back(text);
  });

  ::setenv("DOMIRA_SECRET_KEY", "deployment-key-21-chr", 1);
  EXPECT_EQ(config::load_secret_key(), "deployment-key-21-chr");
  EXPECT_TRUE(warnings.empty());

  ::unsetenv("DOMIRA_SECRET_KEY");
  const std::string first = config::load_secret_key();
  const std::string second = config::load_secret_key();
  EXPECT_EQ(first.size(), 64u);
  EXPECT_NE(first, second);
  for (char c : first) EXPECT_TRUE(c >= 0x21 && c <= 0x7e) << "not printable: " << int(c);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("sessions will not survive a restart"), std::string::npos);

  // SECRET_KEY keeps the key it read first.
  EXPECT_EQ(&config::SECRET_KEY(), &config::SECRET_KEY());
  set_log_sink({});
}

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

TEST(Key, LooksUpByExactValue) {
  struct Case {
    const char* code;
    KEY member;
    const char* name;
  };
  const Case found[] = {
      {"KeyA", KEY::A, "A"},
      {"KeyZ", KEY::Z, "Z"},
      {"Digit0", KEY::Digit_0, "Digit_0"},
      {"Numpad9", KEY::Numpad_9, "Numpad_9"},
      {"NumpadEnter", KEY::Numpad_Enter, "Numpad_Enter"},
      {"NumpadSubtract", KEY::Numpad_Subtract, "Numpad_Subtract"},
      {"Enter", KEY::Enter, "Enter"},
      {"F20", KEY::F20, "F20"},
      {"OSLeft", KEY::OSLeft, "OSLeft"},
      {"MetaLeft", KEY::MetaLeft, "MetaLeft"},
      {"IntlYen", KEY::IntlYen, "IntlYen"},
  };
  for (const Case& c : found) {
    EXPECT_EQ(key_from_value(c.code), c.member) << c.code;
    EXPECT_EQ(key_name(c.member), c.name);
    EXPECT_EQ(key_value(c.member), c.code);
  }
  EXPECT_NE(key_from_value("NumpadEnter"), key_from_value("Enter"));
  EXPECT_NE(key_from_value("OSLeft"), key_from_value("MetaLeft"));
}

TEST(Key, RejectsNamesOtherCaseAndUnlistedCodes) {
  for (const char* code : {"A", "keya", "KEYA", "Digit_0", "Insert", "ContextMenu", "PrintScreen", "ScrollLock",
                           "Pause", "F21", "NumpadParenLeft", "MediaPlayPause", ""}) {
    EXPECT_THROW(key_from_value(code), ValueError) << code;
  }
  try {
    key_from_value("Insert");
  } catch (const ValueError& error) {
    EXPECT_STREQ(error.what(), "'Insert' is not a valid KEY");
  }
}

}  // namespace
}  // namespace domira
