// A map from identity number to value, laid out for numbers handed out in sequence.
//
// Objects made together get consecutive numbers (a page and its components), and are looked
// up, changed and deleted together. A hash table scatters such neighbours over its whole
// memory, so that with many pages alive every look-up is a cache miss. Here entries are kept
// in blocks of `block_size` consecutive numbers: the objects of one page share a block or
// two, and only the small table of blocks is hashed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>

#include "domira/identity.hpp"
#include "domira/prefetch.hpp"

namespace domira {

template <class Value>
class IdentityRegistry {
 public:
  static constexpr std::size_t block_size = 16;

  // The value entered under `id`, or nullptr.
  Value* find(Identity id) noexcept {
    auto block = blocks_.find(id / block_size);
    if (block == blocks_.end() || !block->second->holds(id % block_size)) return nullptr;
    return &block->second->values[id % block_size];
  }
  const Value* find(Identity id) const noexcept { return const_cast<IdentityRegistry*>(this)->find(id); }
  bool contains(Identity id) const noexcept { return find(id) != nullptr; }
  // The value entered under `id`; std::out_of_range when there is none.
  Value& at(Identity id) {
    if (Value* value = find(id)) return *value;
    throw std::out_of_range("no entry for this identity number");
  }

  // Enters `value` under `id` unless the number has an entry already; true when entered.
  bool emplace(Identity id, Value value) {
    auto& block = blocks_[id / block_size];
    if (!block) block = std::make_unique<Block>();
    const auto slot = id % block_size;
    if (block->holds(slot)) return false;
    block->values[slot] = std::move(value);
    block->present |= bit(slot);
    ++size_;
    return true;
  }

  // Removes the entry of `id`; gives the number of entries removed (0 or 1). The value is
  // destroyed after the registry is consistent again, so that its destructor may use it.
  std::size_t erase(Identity id) {
    auto block = blocks_.find(id / block_size);
    const auto slot = id % block_size;
    if (block == blocks_.end() || !block->second->holds(slot)) return 0;
    [[maybe_unused]] Value gone = std::move(block->second->values[slot]);
    block->second->values[slot] = Value();
    block->second->present &= static_cast<std::uint16_t>(~bit(slot));
    --size_;
    if (block->second->present == 0) blocks_.erase(block);
    return 1;
  }

  // Asks the processor for the block that holds `id`'s entry and its neighbours'.
  void prefetch(Identity id) const noexcept {
    if (auto block = blocks_.find(id / block_size); block != blocks_.end())
      prefetch_bytes(reinterpret_cast<std::uintptr_t>(block->second.get()), sizeof(Block));
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

 private:
  static_assert(block_size <= 16, "presence is one bit per entry of a 16-bit mask");
  static constexpr std::uint16_t bit(Identity slot) { return static_cast<std::uint16_t>(1u << slot); }

  struct Block {
    bool holds(Identity slot) const { return (present & bit(slot)) != 0; }
    std::array<Value, block_size> values{};
    std::uint16_t present = 0;
  };

  IdentityMap<std::unique_ptr<Block>> blocks_;  // by identity number / block_size
  std::size_t size_ = 0;
};

}  // namespace domira
