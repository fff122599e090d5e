#include "domira/identity_registry.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace domira {
namespace {

TEST(IdentityRegistry, EntriesAcrossBlocksAreFoundTakenAndRemovedOneByOne) {
  IdentityRegistry<int> registry;
  // Numbers on both sides of block edges, a lone far one, and zero.
  const Identity ids[] = {0, 1, 15, 16, 17, 31, 32, 47, 1'000'003, (Identity{1} << 53) - 1};
  for (Identity id : ids) EXPECT_TRUE(registry.emplace(id, static_cast<int>(id % 1000) + 1)) << id;
  EXPECT_EQ(registry.size(), std::size(ids));
  for (Identity id : ids) {
    ASSERT_NE(registry.find(id), nullptr) << id;
    EXPECT_EQ(*registry.find(id), static_cast<int>(id % 1000) + 1) << id;
  }
  for (Identity absent : {2, 14, 18, 33, 48, 1'000'002}) {
    EXPECT_EQ(registry.find(absent), nullptr) << absent;
    EXPECT_FALSE(registry.contains(absent)) << absent;
    EXPECT_EQ(registry.erase(absent), 0u) << absent;
  }
  EXPECT_THROW(registry.at(2), std::out_of_range);

  // A taken number keeps its value.
  EXPECT_FALSE(registry.emplace(16, 99));
  EXPECT_EQ(registry.at(16), 17);

  // Removing one entry leaves its block's neighbours; a number can be entered again.
  EXPECT_EQ(registry.erase(16), 1u);
  EXPECT_FALSE(registry.contains(16));
  EXPECT_TRUE(registry.contains(17));
  EXPECT_TRUE(registry.contains(31));
  EXPECT_EQ(registry.erase(16), 0u);
  EXPECT_TRUE(registry.emplace(16, 5));
  EXPECT_EQ(registry.at(16), 5);

  for (Identity id : ids) EXPECT_EQ(registry.erase(id), 1u) << id;
  EXPECT_TRUE(registry.empty());
  for (Identity id : ids) EXPECT_FALSE(registry.contains(id)) << id;
  // An emptied block is made anew.
  EXPECT_TRUE(registry.emplace(17, 3));
  EXPECT_EQ(registry.at(17), 3);
  EXPECT_FALSE(registry.contains(16));
}

// A value whose destruction removes another entry, as an object that holds the last
// reference to another registered object does.
struct Chained {
  std::function<void()> on_destroy;
  ~Chained() {
    if (on_destroy) on_destroy();
  }
};

TEST(IdentityRegistry, AValueMayChangeTheRegistryWhileItIsDestroyed) {
  IdentityRegistry<std::shared_ptr<Chained>> registry;
  registry.emplace(3, std::make_shared<Chained>());
  registry.emplace(20, std::make_shared<Chained>());
  // The last entry of block 0 goes; its value removes the last entry of block 1, enters one
  // in block 0 again and enough in new blocks that the table of blocks grows.
  registry.at(3)->on_destroy = [&] {
    EXPECT_EQ(registry.erase(20), 1u);
    EXPECT_TRUE(registry.emplace(4, std::make_shared<Chained>()));
    for (Identity k = 0; k < 200; ++k) registry.emplace(1000 + 16 * k, nullptr);
  };
  EXPECT_EQ(registry.erase(3), 1u);
  EXPECT_FALSE(registry.contains(3));
  EXPECT_FALSE(registry.contains(20));
  EXPECT_TRUE(registry.contains(4));
  EXPECT_TRUE(registry.contains(1000 + 16 * 199));
  EXPECT_EQ(registry.size(), 201u);
}

}  // namespace
}  // namespace domira
