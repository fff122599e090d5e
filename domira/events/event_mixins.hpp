// Accessors that clipboard and data-transfer events share. Each mixin reads the record of
// the event it is part of (`Self`) and holds nothing of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "domira/event.hpp"

namespace domira {

enum class DropEffect { COPY, MOVE, LINK, NONE };
enum class EffectAllowed { NONE, COPY, COPY_LINK, COPY_MOVE, LINK, LINK_MOVE, MOVE, ALL, UNINITIALIZED };

// Text values ("copy", "copyMove", ...) and lookup by value (ValueError when unknown).
std::string_view drop_effect_value(DropEffect effect);
DropEffect drop_effect_from_value(std::string_view value);
std::string_view effect_allowed_value(EffectAllowed effect);
EffectAllowed effect_allowed_from_value(std::string_view value);

template <class Self>
class ClipboardDataMixin {
 public:
  // The clipboard's plain text, added to the record by the client.
  std::string text() const { return record::text(self().record, "text"); }
  // One data URL per file on the clipboard.
  std::vector<std::string> images() const { return record::texts(self().record, "images"); }

 private:
  const Self& self() const { return static_cast<const Self&>(*this); }
};

template <class Self>
class DataTransferMixin {
 public:
  DropEffect drop_effect() const { return drop_effect_from_value(record::text(self().record, "dropEffect")); }
  EffectAllowed effect_allowed() const {
    return effect_allowed_from_value(record::text(self().record, "effectAllowed"));
  }
  std::vector<std::string> files() const { return record::texts(self().record, "files"); }
  std::vector<std::string> items() const { return record::texts(self().record, "items"); }
  std::vector<std::string> types() const { return record::texts(self().record, "types"); }

 private:
  const Self& self() const { return static_cast<const Self&>(*this); }
};

}  // namespace domira
