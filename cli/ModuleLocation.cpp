/*
 * Asks the operating system where the running program is and tests two module paths built from
 * that folder, so the result does not depend on how the program was called.
 */
#include "ModuleLocation.h"

#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace velbrook::cli {

namespace {

std::filesystem::path ProgramDirectory() {
#if defined(_WIN32)
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(),
                                          static_cast<DWORD>(buffer.size()));
  buffer.resize(length);
  return std::filesystem::path(buffer).parent_path();
#else
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  // Where /proc/self/exe cannot be read, the current folder stands in for the program's.
  return error ? std::filesystem::current_path() : self.parent_path();
#endif
}

}  // namespace

std::filesystem::path DefaultModulePath() {
  const std::filesystem::path program = ProgramDirectory();
  const std::filesystem::path beside = program / VELBROOK_MODULE_NAME;
  // VELBROOK_INSTALLED_MODULE_DIR: the installed module's folder relative
  // to the installed program's (cli/CMakeLists.txt).
  const std::filesystem::path installed =
      (program / VELBROOK_INSTALLED_MODULE_DIR / VELBROOK_MODULE_NAME).lexically_normal();
  std::error_code error;
  // With an error code, exists returns false instead of throwing, so a place that cannot be
  // examined counts as absent.
  if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error)) {
    return installed;
  }
  return beside;
}

}  // namespace velbrook::cli
