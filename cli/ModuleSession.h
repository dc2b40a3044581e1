// One scripted resize through the loaded plug-in module, driven by our host
// exactly as the host application's scripting drives it: "first step", the
// document resized, "second step". The host streams: the first step's rows
// are decoded as the module asks for them, and each band the second step
// renders goes straight to the encoder, so that only the module's capture
// ever holds the whole image.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "Geometry.h"
#include "Host.h"
#include "HostInterface.h"
#include "Image.h"
#include "ModuleLoader.h"
#include "ResizeWatch.h"
#include "RowSink.h"
#include "RowSource.h"

namespace velbrook::cli {

// The module could not be loaded, or it reported a failure: one line for
// the user.
struct ModuleError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ModuleSession {
 public:
  ModuleSession(PluginMainProc entry, ResizeWatch& watch);

  // The first step over the rest of `source`'s rows (3 channels, 8 bits).
  // Then the second step at width x height into `sink`, which is not
  // finished. Each throws what the source or sink threw when a row could
  // not be read or written, ModuleError when the step fails, Interrupted
  // after a signal.
  // `aside`: the rows may be read (written) on our host's own threads,
  // beside the module: true only where no read or write can wait on
  // something outside the process (regular files, memory).
  void Capture(imageio::RowSource& source, bool aside = true);
  void Render(int32_t width, int32_t height, OSType sharpness, imageio::RowSink& sink,
              bool aside = true);

 private:
  void Run(velbrook::host::PixelStream& stream, const char* step);

  PluginMainProc entry_;
  ResizeWatch& watch_;
  velbrook::host::Host host_;
};

// Loads `file` into `module`; ModuleError when it is no loadable module.
void LoadModule(const std::filesystem::path& file, velbrook::host::LoadedModule& module);

// The version text the module answers to "get plugin version".
std::string ModuleVersion(PluginMainProc entry);

// Refuses (ImageError naming `name`) an image whose capture is more than one
// host buffer holds.
void FitsOneCapture(const std::string& name, int32_t width, int32_t height);

// Refuses a side beyond the module's 16-bit coordinates with a line that
// names `name` and `velbrook resample`: the input's (ImageError), or the
// new size asked of it (UsageError).
void FitsModuleSides(const std::string& name, int32_t width, int32_t height);
void FitsModuleSides(const std::string& name, options::PixelSize size);

}  // namespace velbrook::cli
