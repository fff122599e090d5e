#include "hub/resources/resource_dir.hpp"

#include "platform/file_sizes.hpp"

#include <fstream>
#include <random>
#include <sstream>

namespace hub::resources {
namespace fs = std::filesystem;
namespace {

// A name no other start picks at the same time.
std::string unique_suffix() {
  std::random_device random;
  std::ostringstream text;
  text << std::hex << random() << random();
  return text.str();
}

std::string read_small_file(const fs::path& file, std::size_t limit) {
  std::ifstream in(file, std::ios::binary);
  std::string text(limit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

void write_members(const Payload& payload, const fs::path& dir) {
  fs::create_directory(dir);
  for (const Member& member : payload.members()) {
    fs::path file = dir / fs::path(member.name);
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    payload.copy(member, out);
    out.close();
    if (!out) throw fs::filesystem_error("cannot write", file, std::make_error_code(std::errc::io_error));
  }
  // The stamp goes last: a directory with it has every member.
  std::ofstream stamp(dir / STAMP_FILE, std::ios::binary | std::ios::trunc);
  stamp << payload.build_id() << '\n' << payload.index();
  stamp.close();
  if (!stamp) throw fs::filesystem_error("cannot write", dir / STAMP_FILE, std::make_error_code(std::errc::io_error));
}

// Moves `dir` out of the way and removes it; what cannot be removed now goes later with the
// other builds' leftovers.
void discard(const fs::path& dir) {
  std::error_code ec;
  fs::path aside = dir;
  aside += ".old-" + unique_suffix();
  fs::rename(dir, aside, ec);
  fs::remove_all(ec ? dir : aside, ec);
}

}  // namespace

bool is_whole(const fs::path& dir, const Payload& payload) {
  const std::string expected = payload.build_id() + '\n' + payload.index();
  if (read_small_file(dir / STAMP_FILE, expected.size()) != expected) return false;
  const auto sizes = platform::file_sizes_below(dir);
  for (const Member& member : payload.members()) {
    auto found = sizes.find(member.name);
    if (found == sizes.end() || found->second != member.size) return false;
  }
  return true;
}

ResourceDir ensure_resource_dir(const Payload& payload, const fs::path& root) {
  const fs::path dir = root / payload.build_id();
  if (is_whole(dir, payload)) return {dir, false};

  // What lands here is code the program runs: only its user may write there.
  if (fs::create_directories(root)) fs::permissions(root, fs::perms::owner_all);
  fs::path temporary = root / (payload.build_id() + ".tmp-" + unique_suffix());
  try {
    write_members(payload, temporary);
  } catch (...) {
    std::error_code ec;
    fs::remove_all(temporary, ec);
    throw;
  }
  // Rename into place. A directory already there is either another start's whole one (use
  // it) or one that is not whole (replace it); a few rounds settle a race between starts.
  for (int round = 0;; ++round) {
    std::error_code ec;
    fs::rename(temporary, dir, ec);
    if (!ec) break;
    if (is_whole(dir, payload) || round == 3) {
      std::error_code ignored;
      fs::remove_all(temporary, ignored);
      if (is_whole(dir, payload)) return {dir, false};
      throw fs::filesystem_error("cannot put the resource directory in place", temporary, dir, ec);
    }
    discard(dir);
  }
  remove_other_builds(root, payload.build_id());
  return {dir, true};
}

void remove_other_builds(const fs::path& root, const std::string& keep_build_id) {
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& entry = it->path();
    const std::string name = entry.filename().string();
    if (name == keep_build_id) continue;
    if (name.find(".tmp-") != std::string::npos) {
      std::error_code age_ec;
      auto written = fs::last_write_time(entry, age_ec);
      if (age_ec || now - written < ABANDONED_AFTER) continue;
    }
    std::error_code remove_ec;
    fs::remove_all(entry, remove_ec);
  }
}

}  // namespace hub::resources
