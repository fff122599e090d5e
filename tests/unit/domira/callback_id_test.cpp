// Runs in a process of its own: the callback id counter is process-wide.
#include <gtest/gtest.h>

#include "kit_fixture.hpp"

namespace domira {
namespace {

TEST(CallbackIds, StartAtZeroAndZeroReachesItsCallback) {
  auto page = make<WebPage>();
  auto input = make<Input>(*page);
  std::optional<boost::json::value> received;
  bool called = false;
  input->get_value([&](std::optional<boost::json::value> value) {
    called = true;
    received = std::move(value);
  });
  const auto records = testing::queued(*page);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].at("callback_id"), boost::json::value(0));
  ASSERT_TRUE(dispatcher().callbacks.contains(0));
  dispatcher().callbacks.at(0)(boost::json::value("typed text"));
  EXPECT_TRUE(called);
  EXPECT_EQ(received, boost::json::value("typed text"));
}

}  // namespace
}  // namespace domira
