// Our host's inner records: what a Handle, a BufferID and a descriptor
// object point at, and the host's tables of the live ones. Private to the
// host's own files.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Descriptor.h"
#include "Host.h"
#include "HostMemory.h"

struct HandleRecord {
  std::vector<char> bytes;  // at least one byte, so a lock gives an address
  int32_t size = 0;         // what was asked for
  int32_t locks = 0;
};

struct BufferRecord {
  velbrook::host::HostMemory bytes;
  int32_t size = 0;
  int32_t locks = 0;
};

struct ActionDescriptorRecord {
  velbrook::host::Descriptor value;
};

namespace velbrook::host {

struct Host::State {
  // Handles, buffers and descriptor objects are ids, never addresses, and
  // never reused: a module that keeps one after giving it back is caught
  // instead of meeting a new object at the same address.
  template <typename Id>
  Id NextId() {
    nextId += 16;
    return reinterpret_cast<Id>(nextId);
  }
  uintptr_t nextId = 0x10000;
  std::map<Handle, std::unique_ptr<HandleRecord>> handles;
  std::map<BufferID, std::unique_ptr<BufferRecord>> buffers;
  std::map<PIActionDescriptor, std::unique_ptr<ActionDescriptorRecord>>
      descriptors;
};

// The host answering callbacks now (see Host.h); null when there is none.
extern Host* gCurrentHost;

// Bytes after each outData row, to show writes past a row's end.
constexpr uint8_t kGuardByte = 0x5A;

inline bool HasArea(const Rect& r) { return r.top < r.bottom && r.left < r.right; }

inline bool WithinSize(const Rect& r, int32_t width, int32_t height) {
  return r.top >= 0 && r.left >= 0 && r.bottom <= height && r.right <= width;
}

inline bool PlanesValid(int16_t lo, int16_t hi) {
  return lo >= 0 && lo <= hi && hi < Document::kChannels;
}

}  // namespace velbrook::host
