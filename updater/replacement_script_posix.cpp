// The replacement script on POSIX systems: a shell script for /bin/sh.
#include "replacement_script.hpp"

#include "console.hpp"

namespace updater {

ReplacementScript write_replacement_script(const std::filesystem::path& new_exe,
                                           const std::filesystem::path& current_exe,
                                           const std::filesystem::path& temp_dir) {
  // The shell reads its file as bytes: the paths are written into it, quoted.
  const auto script = temp_dir / POSIX_SCRIPT_NAME;
  write_script_file(script, posix_script(path_text(temp_dir / LOG_NAME), path_text(new_exe),
                                         path_text(current_exe), path_text(script)));
  return {script, {}};
}

}  // namespace updater
