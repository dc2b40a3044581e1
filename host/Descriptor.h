// Scripting descriptors on our host's side: the values a script puts into a
// command and reads from an answer, and the byte format in which our host
// keeps a descriptor inside a handle.
//
// Handle format (all integers little-endian):
//   "VbD1", uint32 item count, then per item
//   uint32 key, uint8 kind (1 enumerated, 2 string), then
//   enumerated: uint32 type, uint32 value; string: uint32 length, bytes.
// Keys are unique; nothing may follow the last item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HostInterface.h"

namespace velbrook::host {

struct DescriptorItem {
  enum class Kind : uint8_t { kEnumerated = 1, kString = 2 };
  DescriptorKeyID key = 0;
  Kind kind = Kind::kEnumerated;
  DescriptorEnumTypeID type = 0;  // enumerated only
  DescriptorEnumID value = 0;     // enumerated only
  std::string text;               // string only
};

class Descriptor {
 public:
  // Both replace an item with the same key.
  Descriptor& PutEnumerated(DescriptorKeyID key, DescriptorEnumTypeID type,
                            DescriptorEnumID value);
  Descriptor& PutString(DescriptorKeyID key, std::string text);

  bool HasKey(DescriptorKeyID key) const { return Find(key) != nullptr; }
  const DescriptorItem* Find(DescriptorKeyID key) const;
  std::optional<DescriptorEnumID> Enumerated(DescriptorKeyID key) const;
  std::optional<DescriptorEnumTypeID> EnumeratedType(DescriptorKeyID key) const;
  std::optional<std::string> String(DescriptorKeyID key) const;

  std::vector<DescriptorItem> items;

 private:
  Descriptor& Put(DescriptorItem item);
};

std::vector<char> EncodeDescriptor(const Descriptor& descriptor);
// False for anything that is not exactly one well-formed descriptor.
bool DecodeDescriptor(const char* bytes, size_t size, Descriptor* out);

// The module's command: "Act " (type "TAct") = action, and "Ksrp" (type
// "TShr") = sharpness when given.
Descriptor MakeCommand(OSType action);
Descriptor MakeCommand(OSType action, OSType sharpness);

}  // namespace velbrook::host
