#include "hub/resources/program_files.hpp"

#include "hub/resources/payload.hpp"
#include "hub/resources/resource_dir.hpp"
#include "platform/paths.hpp"

namespace hub::resources {

std::filesystem::path resource_root() { return platform::user_cache_dir() / "vorandel"; }

ProgramFiles program_files(const std::filesystem::path& executable, const std::filesystem::path& root) {
  const std::filesystem::path exe = executable.empty() ? platform::current_executable() : executable;
  std::optional<Payload> payload = Payload::read(exe);
  if (!payload) return {exe.parent_path(), false, std::nullopt, std::nullopt};
  ResourceDir dir = ensure_resource_dir(*payload, root.empty() ? resource_root() : root);
  return {dir.path, true, std::move(payload), std::move(dir.in_use)};
}

}  // namespace hub::resources
