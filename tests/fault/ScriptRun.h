// Runs a script of invocations, as a host's scripting would, through the
// loadable module and our host: commands, and the document resizes between
// them. Each run gets a fresh host and a freshly loaded module, so the module
// starts from nothing (no `parameters` handle, no suite held) every time, and
// a fault can be injected at any call of any callback.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Host.h"

namespace fault {

struct Step {
  enum class Kind { kCommand, kNoAction, kResize };
  Kind kind = Kind::kCommand;
  OSType action = 0;
  std::optional<OSType> sharpness;  // "Ksrp" when set
  int32_t width = 0;                // kResize: the new document size
  int32_t height = 0;
  // The result slot a fault-free run ends this invocation with.
  OSErr expected = noErr;
};

Step Command(OSType action, std::optional<OSType> sharpness = std::nullopt,
             OSErr expected = noErr);
Step NoAction();  // a command descriptor without "Act "
Step ResizeTo(int32_t width, int32_t height);

struct Script {
  std::string name;
  int32_t width = 0;  // the document the first step sees
  int32_t height = 0;
  std::vector<Step> steps;
};

// One invocation as the script saw it.
struct Invocation {
  size_t step = 0;  // index into Script::steps
  velbrook::host::InvocationResult outcome;
  bool faultFired = false;  // the injected fault fired during it
  std::vector<uint8_t> documentBefore;
  std::vector<uint8_t> documentAfter;
  int32_t width = 0;  // the document's size during the invocation
  int32_t height = 0;
  // The capture buffer's story in this invocation, and what it left.
  int64_t bufferLocks = 0;
  int64_t bufferFrees = 0;
  int32_t liveBuffersAfter = 0;
  bool heldBufferIsCompleteCaptureAfter = false;
  // A stream failed during this invocation.
  bool streamFailed = false;
  // The last advanceState call's result, if any was made.
  std::optional<OSErr> lastAdvance;
  int64_t advances = 0;  // advanceState calls in this invocation
};

// What a run leaves behind, taken before the module is unloaded.
struct RunRecord {
  std::vector<Invocation> invocations;
  std::array<int64_t, velbrook::host::kCallbackCount> counts{};
  int64_t faultsFired = 0;
  bool loaded = false;
  std::string loadError;

  int32_t liveHandles = 0;
  int32_t lockedHandles = 0;
  int32_t liveBuffers = 0;
  int32_t lockedBuffers = 0;
  int32_t liveDescriptors = 0;
  int32_t heldSuites = 0;
  bool parametersMade = false;
  // The one buffer still alive, if exactly one is: is it the capture the
  // record in `parameters` names, unlocked, and byte for byte the document
  // the latest first step saw?
  bool heldBufferIsCompleteCapture = false;
  std::vector<std::string> misuses;
};

// The source document's pixels: a pattern in which every row differs.
std::vector<uint8_t> SourcePixels(int32_t width, int32_t height);
// What a resize leaves in the document before the second step writes it.
constexpr uint8_t kResizedFill = 0x3C;

// How our host serves the pixels: from its document, or through a pixel
// stream over the document's rows (a fresh one per invocation, each row
// once, top to bottom, as the command line's decoders and encoders give
// and take them), which can be made to fail at a row.
struct Streaming {
  bool on = false;
  std::optional<int32_t> failReadAt;   // throws when asked for this row
  std::optional<int32_t> failWriteAt;  // throws when given a band holding it
  // The host reads rows ahead and writes bands behind on its own threads.
  bool overlapped = true;
};

RunRecord RunScript(const Script& script,
                    const std::optional<velbrook::host::Fault>& fault,
                    const Streaming& streaming = {});

}  // namespace fault
