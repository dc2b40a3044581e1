// Loading a module file and finding its entry point: dlopen on Linux,
// LoadLibraryW on Windows (one implementation file each). Never prints:
// failures come back as false with a reason in error().
#pragma once

#include <filesystem>
#include <string>

#include "HostInterface.h"

namespace velbrook::host {

class LoadedModule {
 public:
  LoadedModule() = default;
  ~LoadedModule() { Unload(); }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // Loads `file` and resolves "PluginMain". False when either fails.
  bool Load(const std::filesystem::path& file);
  // Unloads (the module's unload hook runs then); nothing when not loaded.
  void Unload();

  bool loaded() const { return native_ != nullptr; }
  PluginMainProc entry() const { return entry_; }
  const std::string& error() const { return error_; }
  // The platform's module handle (void* from dlopen, HMODULE on Windows).
  void* native() const { return native_; }

 private:
  void* native_ = nullptr;
  PluginMainProc entry_ = nullptr;
  std::string error_;
};

}  // namespace velbrook::host
