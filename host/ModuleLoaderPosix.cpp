// Loading a module with dlopen (see ModuleLoader.h).
#include <dlfcn.h>

#include "ModuleLoader.h"

namespace velbrook::host {

bool LoadedModule::Load(const std::filesystem::path& file) {
  Unload();
  // RTLD_LOCAL keeps the module's symbols to itself, as a host's loader does.
  native_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (native_ == nullptr) {
    const char* why = dlerror();
    error_ = why != nullptr ? why : "cannot load " + file.u8string();
    return false;
  }
  void* symbol = dlsym(native_, "PluginMain");
  if (symbol == nullptr) {
    error_ = file.u8string() + " does not export PluginMain";
    Unload();
    return false;
  }
  entry_ = reinterpret_cast<PluginMainProc>(symbol);
  error_.clear();
  return true;
}

void LoadedModule::Unload() {
  if (native_ != nullptr) dlclose(native_);
  native_ = nullptr;
  entry_ = nullptr;
}

}  // namespace velbrook::host
