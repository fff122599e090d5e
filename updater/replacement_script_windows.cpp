// The replacement script on Windows: a batch file for cmd.exe.
#include "replacement_script.hpp"

#include "console.hpp"

namespace updater {

ReplacementScript write_replacement_script(const std::filesystem::path& new_exe,
                                           const std::filesystem::path& current_exe,
                                           const std::filesystem::path& temp_dir) {
  const auto script = temp_dir / SCRIPT_NAME;
  write_script_file(script, batch_script());
  return {script, batch_variables(temp_dir / LOG_NAME, new_exe, current_exe, backup_path(current_exe))};
}

}  // namespace updater
