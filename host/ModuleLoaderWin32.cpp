// Loading a module with LoadLibraryW (see ModuleLoader.h).
#include <windows.h>

#include "ModuleLoader.h"

namespace velbrook::host {

namespace {

std::string LastError(const std::string& what) {
  return what + " (Windows error " + std::to_string(GetLastError()) + ")";
}

}  // namespace

bool LoadedModule::Load(const std::filesystem::path& file) {
  Unload();
  HMODULE module = LoadLibraryW(file.c_str());
  if (module == nullptr) {
    error_ = LastError("cannot load " + file.u8string());
    return false;
  }
  native_ = module;
  FARPROC symbol = GetProcAddress(module, "PluginMain");
  if (symbol == nullptr) {
    error_ = LastError(file.u8string() + " does not export PluginMain");
    Unload();
    return false;
  }
  // Through the generic function type, which every function pointer type
  // converts to without a cast-function-type warning.
  entry_ = reinterpret_cast<PluginMainProc>(
      reinterpret_cast<void (*)()>(symbol));
  error_.clear();
  return true;
}

void LoadedModule::Unload() {
  if (native_ != nullptr) FreeLibrary(static_cast<HMODULE>(native_));
  native_ = nullptr;
  entry_ = nullptr;
}

}  // namespace velbrook::host
