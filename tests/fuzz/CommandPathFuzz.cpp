// The command path: PluginMain driven by our host with arbitrary input. One
// input is a short script of invocations, each with a command descriptor in
// our host's handle format (well formed, assembled from arbitrary items, or
// raw bytes), an arbitrary filter rectangle within 16-bit coordinates of a
// bounded size, document resizes between them, host options, and a fault
// schedule. Whatever happens, no exception may cross PluginMain, nothing may
// stay locked, no descriptor object may live on, and at the end the host may
// keep only the `parameters` handle and one complete, unlocked capture.
//
// The module's code is linked in, entry included, so the module stays loaded
// across inputs as a host keeps it; its unload hook is stood in for by
// releasing its suites at the end of every input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "ByteReader.h"
#include "Descriptor.h"
#include "FuzzCheck.h"
#include "Host.h"
#include "ScriptingCodes.h"
#include "StoredImage.h"
#include "SuiteHolder.h"

extern "C" void PluginMain(int16_t selector, void* filterRecord,
                           intptr_t* data, int16_t* result);

namespace {

using velbrook::host::Host;

// Documents and rectangles up to 40 pixels a side: two bands of output, and
// a whole input in well under a millisecond.
constexpr int32_t kMaxSide = 40;
constexpr int32_t kMaxInvocations = 6;
constexpr int32_t kMaxFaults = 3;

const OSType kKeys[] = {kKeyAction, kKeySharpness, kKeyResult, kKeyVersion};
const OSType kValues[] = {kActionFirstStep,   kActionSecondStep,
                          kActionClear,       kActionGetVersion,
                          kSharpnessSmoother, kSharpnessNormal,
                          kSharpnessSharper,  kStatusOK};

OSType Code(ByteReader& in, const OSType* table, int32_t count) {
  const int32_t pick = in.Below(count + 1);
  return pick < count ? table[pick] : in.Quad();
}

velbrook::host::HostOptions Options(ByteReader& in) {
  const uint8_t bits = in.Byte();
  velbrook::host::HostOptions options;
  options.offerBasicSuite = (bits & 0x01) == 0;
  options.offerHandleProcs = (bits & 0x02) == 0;
  options.offerDescriptorParameters = (bits & 0x04) == 0;
  options.nullHandleReadsEmpty = (bits & 0x08) == 0;
  options.initialResult = (bits & 0x10) != 0 ? int16_t{-1} : int16_t{0};
  options.outRowPadding = (bits & 0x20) != 0 ? 5 : 0;
  if ((bits & 0x40) != 0) options.bufferLimit = in.Word();
  return options;
}

void InjectFaults(ByteReader& in, Host& host) {
  const int32_t count = in.Below(kMaxFaults + 1);
  for (int32_t i = 0; i < count; ++i) {
    velbrook::host::Fault fault;
    fault.callback =
        static_cast<velbrook::host::Callback>(in.Below(velbrook::host::kCallbackCount));
    fault.call = 1 + in.Below(64);
    fault.code = in.Flag() ? int32_t{memFullErr} : int32_t{in.SignedWord()};
    if (fault.code == 0) fault.code = -1;
    fault.persistent = in.Flag();
    host.InjectFault(fault);
  }
}

// A descriptor assembled from arbitrary items, then encoded, and perhaps
// damaged, in the host's format.
std::vector<char> AssembledDescriptor(ByteReader& in) {
  velbrook::host::Descriptor descriptor;
  const int32_t items = in.Below(4);
  for (int32_t i = 0; i < items; ++i) {
    const OSType key = Code(in, kKeys, 4);
    if (in.Flag()) {
      descriptor.PutEnumerated(key, in.Quad(), Code(in, kValues, 8));
    } else {
      const std::vector<uint8_t> text = in.Bytes(static_cast<size_t>(in.Below(8)));
      descriptor.PutString(key, std::string(text.begin(), text.end()));
    }
  }
  std::vector<char> bytes = velbrook::host::EncodeDescriptor(descriptor);
  if (in.Flag() && !bytes.empty()) {
    bytes[in.Byte() % bytes.size()] ^= static_cast<char>(1 + in.Below(255));
  }
  if (in.Flag()) bytes.resize(in.Byte() % (bytes.size() + 1));
  return bytes;
}

void SetCommand(ByteReader& in, Host& host) {
  switch (in.Below(4)) {
    case 0:
      if (in.Flag()) {
        host.SetCommand(velbrook::host::MakeCommand(Code(in, kValues, 4)));
      } else {
        host.SetCommand(velbrook::host::MakeCommand(Code(in, kValues, 4),
                                            Code(in, kValues + 4, 3)));
      }
      break;
    case 1:
      host.SetCommandBytes(AssembledDescriptor(in));
      break;
    case 2: {
      const std::vector<uint8_t> raw = in.Bytes(static_cast<size_t>(in.Below(48)));
      host.SetCommandBytes(std::vector<char>(raw.begin(), raw.end()));
      break;
    }
    default:
      host.SetNoCommand();
      break;
  }
}

int16_t Coordinate(int32_t value) {
  return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

// The whole document, or an arbitrary rectangle of at most kMaxSide a side
// (possibly empty or upside down) anywhere in 16-bit coordinates.
Rect FilterRect(ByteReader& in, const velbrook::host::Document& document) {
  if (in.Flag()) {
    return Rect{0, 0, static_cast<int16_t>(document.height()),
                static_cast<int16_t>(document.width())};
  }
  const bool near = in.Flag();  // near the document, where pixels exist
  const int32_t top = near ? in.Below(kMaxSide) : in.SignedWord();
  const int32_t left = near ? in.Below(kMaxSide) : in.SignedWord();
  const int32_t height = in.Below(kMaxSide + 4) - 3;
  const int32_t width = in.Below(kMaxSide + 4) - 3;
  return Rect{Coordinate(top), Coordinate(left), Coordinate(top + height),
              Coordinate(left + width)};
}

// Pixel values matter only for telling a capture's rows apart, so a seed
// stands for them.
void FillDocument(velbrook::host::Document& document, uint8_t seed) {
  uint32_t state = seed;
  for (uint8_t& sample : document.pixels()) {
    state = state * 1664525u + 1013904223u;
    sample = static_cast<uint8_t>(state >> 24);
  }
}

bool Inside(const Rect& rect, const velbrook::host::Document& document) {
  return rect.top >= 0 && rect.left >= 0 && rect.bottom <= document.height() &&
         rect.right <= document.width();
}

using Capture = std::optional<std::vector<uint8_t>>;

// The pixels a complete capture of `rect` would hold: none for a rectangle
// without area (its capture is a buffer of 0 bytes), nothing to compare with
// for one that reaches outside the document (no capture can complete).
Capture Region(const velbrook::host::Document& document, const Rect& rect) {
  std::vector<uint8_t> out;
  if (rect.bottom <= rect.top || rect.right <= rect.left) return out;
  if (!Inside(rect, document)) return std::nullopt;
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    const uint8_t* row = document.Row(y) + rect.left * 3;
    out.insert(out.end(), row, row + std::max(0, rect.right - rect.left) * 3);
  }
  return out;
}

void CheckInvocation(const velbrook::host::InvocationResult& outcome, bool inside) {
  Require(!outcome.exceptionEscaped, "no exception crosses PluginMain");
  Require(outcome.lockedHandles == 0, "no handle stays locked");
  Require(outcome.lockedBuffers == 0, "no buffer stays locked");
  Require(outcome.liveDescriptors == 0, "no descriptor object lives on");
  // A rectangle outside the document makes the host refuse the module's
  // requests for it, which the host notes as misuse; inside, none is allowed.
  Require(!inside || outcome.misuses == 0, "the module uses the host rightly");
}

// What the host keeps at the end: `parameters`, and at most one buffer,
// which must be a whole capture of some rectangle the module was given.
void CheckRemains(const Host& host, const std::vector<Capture>& regions) {
  Require(host.LiveHandles() == (host.parameters() != nullptr ? 1 : 0),
          "only the parameters handle is kept");
  Require(host.LiveBuffers() <= 1, "at most one buffer is kept");
  if (host.LiveBuffers() == 0) return;
  Require(host.parameters() != nullptr, "a kept buffer has its record");
  const auto* record =
      reinterpret_cast<const StoredImage*>(host.HandleBytes(host.parameters()));
  Require(host.BufferLockCount(record->bufferID) == 0,
          "the record names the kept buffer, unlocked");
  const size_t bytes = static_cast<size_t>(record->width) *
                       static_cast<size_t>(record->height) * 3u;
  const uint8_t* pixels = host.BufferBytes(record->bufferID);
  const bool whole = std::any_of(
      regions.begin(), regions.end(), [&](const Capture& region) {
        return region && region->size() == bytes &&
               (bytes == 0 || std::memcmp(region->data(), pixels, bytes) == 0);
      });
  Require(whole, "a kept buffer is a complete capture");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  Host host(Options(in));
  host.document().Resize(1 + in.Below(kMaxSide), 1 + in.Below(kMaxSide));
  FillDocument(host.document(), in.Byte());
  InjectFaults(in, host);

  std::vector<Capture> regions;
  const int32_t invocations = 1 + in.Below(kMaxInvocations);
  for (int32_t i = 0; i < invocations; ++i) {
    if (in.Flag()) {
      host.document().Resize(1 + in.Below(kMaxSide), 1 + in.Below(kMaxSide));
      FillDocument(host.document(), in.Byte());
    }
    const Rect rect = FilterRect(in, host.document());
    host.SetFilterRect(rect);
    SetCommand(in, host);
    regions.push_back(Region(host.document(), rect));
    const velbrook::host::Sequence sequence = in.Flag()
                                          ? velbrook::host::Sequence::kEverySelector
                                          : velbrook::host::Sequence::kScripted;
    CheckInvocation(host.Invoke(PluginMain, sequence),
                    Inside(rect, host.document()));
  }
  CheckRemains(host, regions);
  ReleaseSuites();
  Require(host.HeldSuites() == 0, "every suite is released at unload");
  return 0;
}
