// Descriptor values and our host's handle format for them (see Descriptor.h).
#include "Descriptor.h"

#include <cstring>
#include <set>
#include <utility>

#include "ScriptingCodes.h"

namespace velbrook::host {

namespace {

constexpr char kMagic[4] = {'V', 'b', 'D', '1'};
// Smallest encoded item: key, kind and the length of an empty string.
constexpr size_t kMinItemBytes = 4 + 1 + 4;

// Lowest byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01. Reader::U32
// relies on this order.
void PutU32(std::vector<char>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xFFu));
  }
}

// Reads through a byte range and fails, rather than reading past it.
class Reader {
 public:
  Reader(const char* bytes, size_t size) : bytes_(bytes), size_(size) {}
  // Cannot wrap below zero: at_ moves only after a check that enough bytes remain.
  size_t left() const { return size_ - at_; }
  bool U8(uint8_t* value) {
    if (left() < 1) return false;
    *value = static_cast<uint8_t>(bytes_[at_++]);
    return true;
  }
  bool U32(uint32_t* value) {
    if (left() < 4) return false;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      // The cast to uint8_t comes first because char may be signed: a byte of 0x80 would otherwise
      // widen to 0xFFFFFF80 and set the bits of the higher bytes.
      v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes_[at_ + static_cast<size_t>(i)]))
           << (8 * i);
    }
    at_ += 4;
    *value = v;
    return true;
  }
  bool Text(size_t length, std::string* text) {
    // Compared with what is left, not as at_ + length, so a huge length cannot overflow the sum.
    if (left() < length) return false;
    text->assign(bytes_ + at_, length);
    at_ += length;
    return true;
  }
  bool Magic() {
    // Compares at the start of the range, not at at_, so this must be the first read. The size
    // test comes first and keeps memcmp off a short or null range.
    if (left() < sizeof(kMagic) || std::memcmp(bytes_, kMagic, sizeof(kMagic)) != 0) {
      return false;
    }
    at_ += sizeof(kMagic);
    return true;
  }

 private:
  const char* bytes_;
  size_t size_;
  size_t at_ = 0;
};

// Key and kind come first, and the kind decides what follows: type and value, or a length and that
// many bytes. An unknown kind fails, since its size cannot be told. After a failure the item may
// be partly filled.
bool DecodeItem(Reader& in, DescriptorItem* item) {
  uint8_t kind = 0;
  if (!in.U32(&item->key) || !in.U8(&kind)) return false;
  if (kind == static_cast<uint8_t>(DescriptorItem::Kind::kEnumerated)) {
    item->kind = DescriptorItem::Kind::kEnumerated;
    return in.U32(&item->type) && in.U32(&item->value);
  }
  if (kind == static_cast<uint8_t>(DescriptorItem::Kind::kString)) {
    item->kind = DescriptorItem::Kind::kString;
    uint32_t length = 0;
    return in.U32(&length) && in.Text(length, &item->text);
  }
  return false;
}

}  // namespace

// Keeps keys unique: a repeated key overwrites the old item where it stands, kind included, so
// items stay in the order their keys were first put.
Descriptor& Descriptor::Put(DescriptorItem item) {
  for (DescriptorItem& existing : items) {
    if (existing.key == item.key) {
      existing = std::move(item);
      return *this;
    }
  }
  items.push_back(std::move(item));
  return *this;
}

Descriptor& Descriptor::PutEnumerated(DescriptorKeyID key,
                                      DescriptorEnumTypeID type,
                                      DescriptorEnumID value) {
  DescriptorItem item;
  item.key = key;
  item.kind = DescriptorItem::Kind::kEnumerated;
  item.type = type;
  item.value = value;
  return Put(std::move(item));
}

Descriptor& Descriptor::PutString(DescriptorKeyID key, std::string text) {
  DescriptorItem item;
  item.key = key;
  item.kind = DescriptorItem::Kind::kString;
  item.text = std::move(text);
  return Put(std::move(item));
}

// The pointer refers into items, so a later Put may leave it dangling.
const DescriptorItem* Descriptor::Find(DescriptorKeyID key) const {
  for (const DescriptorItem& item : items) {
    if (item.key == key) return &item;
  }
  return nullptr;
}

std::optional<DescriptorEnumID> Descriptor::Enumerated(DescriptorKeyID key) const {
  const DescriptorItem* item = Find(key);
  // A missing key and a key holding a string give the same empty result.
  if (item == nullptr || item->kind != DescriptorItem::Kind::kEnumerated) {
    return std::nullopt;
  }
  return item->value;
}

std::optional<DescriptorEnumTypeID> Descriptor::EnumeratedType(
    DescriptorKeyID key) const {
  const DescriptorItem* item = Find(key);
  if (item == nullptr || item->kind != DescriptorItem::Kind::kEnumerated) {
    return std::nullopt;
  }
  return item->type;
}

std::optional<std::string> Descriptor::String(DescriptorKeyID key) const {
  const DescriptorItem* item = Find(key);
  if (item == nullptr || item->kind != DescriptorItem::Kind::kString) {
    return std::nullopt;
  }
  return item->text;
}

// Writes the magic, the item count, then the items in their stored order. With no items that is 8
// bytes; one enumerated item adds 4 + 1 + 4 + 4, giving 21.
std::vector<char> EncodeDescriptor(const Descriptor& descriptor) {
  std::vector<char> out(kMagic, kMagic + sizeof(kMagic));
  PutU32(out, static_cast<uint32_t>(descriptor.items.size()));
  for (const DescriptorItem& item : descriptor.items) {
    PutU32(out, item.key);
    out.push_back(static_cast<char>(item.kind));
    if (item.kind == DescriptorItem::Kind::kEnumerated) {
      PutU32(out, item.type);
      PutU32(out, item.value);
    } else {
      PutU32(out, static_cast<uint32_t>(item.text.size()));
      out.insert(out.end(), item.text.begin(), item.text.end());
    }
  }
  return out;
}

bool DecodeDescriptor(const char* bytes, size_t size, Descriptor* out) {
  if (bytes == nullptr && size != 0) return false;
  Reader in(bytes, size);
  uint32_t count = 0;
  if (!in.Magic() || !in.U32(&count)) return false;
  // A count the remaining bytes cannot hold is refused before any item is
  // read, so a forged count costs nothing.
  if (count > in.left() / kMinItemBytes) return false;
  // Items gather in a local, so *out is untouched unless the whole range decodes.
  Descriptor decoded;
  std::set<DescriptorKeyID> keys;
  for (uint32_t i = 0; i < count; ++i) {
    DescriptorItem item;
    // A repeated key is refused here, whereas Put would replace the earlier item.
    if (!DecodeItem(in, &item) || !keys.insert(item.key).second) return false;
    decoded.items.push_back(std::move(item));
  }
  // Bytes left over after the last item make the whole input invalid.
  if (in.left() != 0) return false;
  *out = std::move(decoded);
  return true;
}

Descriptor MakeCommand(OSType action) {
  Descriptor command;
  command.PutEnumerated(kKeyAction, kTypeAction, action);
  return command;
}

// Builds on the one-argument form, so the action item precedes the sharpness item.
Descriptor MakeCommand(OSType action, OSType sharpness) {
  Descriptor command = MakeCommand(action);
  command.PutEnumerated(kKeySharpness, kTypeSharpness, sharpness);
  return command;
}

}  // namespace velbrook::host
