// Test support: the loadable module driven through our host as a script
// drives it, and the engine called directly for the same plan, so that
// tests can compare the two byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "Host.h"
#include "ModuleLoader.h"
#include "velbrook/CResize.h"
#include "ScriptingCodes.h"
#include "StoredImage.h"

using velbrook::CResize;
using velbrook::ResizeKernel;

namespace moduletest {

// A host and a freshly loaded module. The host outlives the module, so the
// module's unload hook gives its suite back to a live host.
class ModuleRun {
 public:
  explicit ModuleRun(velbrook::host::HostOptions options = {}) : host(options) {
    loaded = module.Load(VELBROOK_MODULE_FILE);
  }

  // One start invocation (prepare, start, ...) with `action`.
  velbrook::host::InvocationResult Run(OSType action,
                               std::optional<OSType> sharpness = std::nullopt) {
    host.SetCommand(sharpness ? velbrook::host::MakeCommand(action, *sharpness)
                              : velbrook::host::MakeCommand(action));
    return host.Invoke(module.entry());
  }

  // The document as `pixels`, w x h.
  void Load(const std::vector<uint8_t>& pixels, int32_t w, int32_t h) {
    host.document().Resize(w, h);
    host.document().pixels() = pixels;
  }

  // The record in the host's `parameters` handle, as the module left it.
  StoredImage Record() const {
    StoredImage image{};
    const char* bytes = host.HandleBytes(host.parameters());
    if (bytes != nullptr) std::memcpy(&image, bytes, sizeof image);
    return image;
  }

  velbrook::host::Host host;
  velbrook::host::LoadedModule module;
  bool loaded = false;
};

// A deterministic image with smooth and sharp structure.
inline std::vector<uint8_t> TestImage(int32_t w, int32_t h, uint32_t seed = 1) {
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  uint32_t state = seed;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      state = state * 1664525u + 1013904223u;
      const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(w) +
                         static_cast<size_t>(x)) * 3;
      pixels[at] = static_cast<uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
      pixels[at + 1] = static_cast<uint8_t>(((x / 3 + y / 3) % 2) * 255);
      pixels[at + 2] = static_cast<uint8_t>(state >> 24);
    }
  }
  return pixels;
}

// The engine's own result for the same sizes, radius and beta.
inline std::vector<uint8_t> EngineResize(const std::vector<uint8_t>& source,
                                         int32_t sw, int32_t sh, int32_t dw,
                                         int32_t dh, int32_t radius,
                                         double beta) {
  CResize resizer(sw, sh, source.data(), dw, dh, radius, 3,
                  static_cast<int32_t>(ResizeKernel::Kaiser), beta);
  std::vector<uint8_t> out(static_cast<size_t>(dw) * static_cast<size_t>(dh) * 3);
  for (int32_t y = 0; y < dh; ++y) {
    resizer.ComputeRow(out.data() + static_cast<size_t>(y) * static_cast<size_t>(dw) * 3,
                       y, 1);
  }
  return out;
}

inline OSType Status(const velbrook::host::InvocationResult& outcome) {
  return outcome.answer.Enumerated(kKeyResult).value_or(0);
}

}  // namespace moduletest
