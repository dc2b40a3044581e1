// One scripted resize through the loaded plug-in module, driven by our host
// exactly as the host application's scripting drives it: "first step", the
// document resized, "second step".
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "HostInterface.h"
#include "Image.h"
#include "ModuleLoader.h"
#include "ResizeWatch.h"

// The module could not be loaded, or it reported a failure: one line for
// the user.
struct ModuleError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// `source` (RGB) rendered at width x height by the module. Throws
// ModuleError when a step fails, Interrupted after a signal.
Image RunModuleSession(PluginMainProc entry, const Image& source, int32_t width,
                       int32_t height, OSType sharpness, ResizeWatch& watch);

// Loads `file` into `module`; ModuleError when it is no loadable module.
void LoadModule(const std::filesystem::path& file, vbhost::LoadedModule& module);

// The version text the module answers to "get plugin version".
std::string ModuleVersion(PluginMainProc entry);

// Refuses (ImageError naming `name`) an image whose capture is more than one
// host buffer holds.
void FitsOneCapture(const std::string& name, int32_t width, int32_t height);
