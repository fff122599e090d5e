#include "hub/resources/repair.hpp"

#include <array>
#include <fstream>

#include "hub/resources/remove_tree.hpp"
#include "hub/resources/resource_dir.hpp"
#include "hub/resources/sha256.hpp"
#include "platform/temp_files.hpp"

namespace hub::resources {
namespace fs = std::filesystem;
namespace {

// Puts `fresh` in the place of `file`. A file that cannot be replaced (on Windows a loaded
// library) can still be renamed: it goes aside first and is removed when it can be.
void replace_file(const fs::path& fresh, const fs::path& file) {
  std::error_code ec;
  fs::rename(fresh, file, ec);
  if (!ec) return;
  fs::path aside = file;
  aside += ".bad-" + platform::unique_suffix();
  std::error_code aside_ec, again_ec;
  fs::rename(file, aside, aside_ec);
  if (!aside_ec) fs::rename(fresh, file, again_ec);
  if (aside_ec || again_ec) {
    if (!aside_ec) fs::rename(aside, file, aside_ec);
    remove_tree(fresh);
    throw fs::filesystem_error("cannot replace", file, again_ec ? again_ec : ec);
  }
  remove_tree(aside);
}

}  // namespace

std::string file_digest(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  Sha256 digest;
  std::array<char, 65536> buffer;
  while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0)
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  return in.bad() ? std::string() : digest.hex();
}

std::vector<std::string> repair_resource_dir(const Payload& payload, const fs::path& dir) {
  std::vector<std::string> written;
  for (const Member& member : payload.members()) {
    const fs::path file = dir / fs::path(member.name);
    if (file_digest(file) == member.digest) continue;
    fs::path fresh = file;
    fresh += ".new-" + platform::unique_suffix();
    try {
      write_member(payload, member, fresh);
    } catch (...) {
      remove_tree(fresh);
      throw;
    }
    replace_file(fresh, file);
    written.push_back(member.name);
  }
  write_stamp(payload, dir);
  return written;
}

}  // namespace hub::resources
