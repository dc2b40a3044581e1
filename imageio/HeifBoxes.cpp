#include "HeifBoxes.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace velbrook::imageio {

namespace {

// A meta box larger than this is left unread: the answer is then "not
// monochrome", and the image is read as colour, as libheif converts it.
constexpr uint64_t kLargestMeta = uint64_t{16} << 20;

struct Span {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

uint64_t BigEndian(const uint8_t* p, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

// A box's header at the start of `rest`: its type and content, or false.
bool NextBox(Span& rest, std::string& type, Span& content) {
  if (rest.size < 8) return false;
  uint64_t size = BigEndian(rest.data, 4);
  size_t header = 8;
  if (size == 1) {
    if (rest.size < 16) return false;
    size = BigEndian(rest.data + 8, 8);
    header = 16;
  } else if (size == 0) {
    size = rest.size;  // to the end
  }
  if (size < header || size > rest.size) return false;
  type.assign(reinterpret_cast<const char*>(rest.data + 4), 4);
  content = {rest.data + header, static_cast<size_t>(size) - header};
  rest = {rest.data + size, rest.size - static_cast<size_t>(size)};
  return true;
}

// The children of each box named `type` in `boxes`, in order.
std::vector<Span> Boxes(Span boxes, const char* type) {
  std::vector<Span> found;
  std::string name;
  Span content;
  while (NextBox(boxes, name, content)) {
    if (name == type) found.push_back(content);
  }
  return found;
}

// The meta box's content after its version and flags, read from the file.
std::vector<uint8_t> MetaBox(const ReadFileBytes& read) {
  uint64_t at = 0;
  for (int box = 0; box < 64; ++box) {
    uint8_t head[16];
    if (!read(at, head, 8)) return {};
    uint64_t size = BigEndian(head, 4);
    uint64_t header = 8;
    if (size == 1) {
      if (!read(at + 8, head + 8, 8)) return {};
      size = BigEndian(head + 8, 8);
      header = 16;
    }
    if (size < header) return {};  // size 0 runs to the end: no box after it
    if (std::memcmp(head + 4, "meta", 4) == 0) {
      if (size - header < 4 || size - header > kLargestMeta) return {};
      std::vector<uint8_t> meta(static_cast<size_t>(size - header - 4));
      if (!read(at + header + 4, meta.data(), meta.size())) return {};
      return meta;
    }
    at += size;
  }
  return {};
}

// The 1-based indices into ipco of the properties ipma gives each item.
std::map<uint32_t, std::vector<uint32_t>> Associations(Span ipma) {
  std::map<uint32_t, std::vector<uint32_t>> items;
  if (ipma.size < 8) return items;
  const int version = ipma.data[0];
  const bool wideIndex = (ipma.data[3] & 1) != 0;
  const size_t idBytes = version < 1 ? 2 : 4;
  const size_t indexBytes = wideIndex ? 2 : 1;
  const uint64_t entries = BigEndian(ipma.data + 4, 4);
  size_t at = 8;
  for (uint64_t e = 0; e < entries && at + idBytes + 1 <= ipma.size; ++e) {
    const uint32_t item = static_cast<uint32_t>(BigEndian(ipma.data + at, idBytes));
    const size_t count = ipma.data[at + idBytes];
    at += idBytes + 1;
    if (at + count * indexBytes > ipma.size) break;
    for (size_t a = 0; a < count; ++a, at += indexBytes) {
      const uint64_t index = BigEndian(ipma.data + at, indexBytes);
      items[item].push_back(static_cast<uint32_t>(index & (wideIndex ? 0x7FFF : 0x7F)));
    }
  }
  return items;
}

// The first item a grid `item` is derived from (iref "dimg"), or 0.
uint32_t FirstTile(Span meta, uint32_t item) {
  for (Span iref : Boxes(meta, "iref")) {
    if (iref.size < 4) continue;
    const size_t idBytes = iref.data[0] == 0 ? 2 : 4;
    for (Span dimg : Boxes({iref.data + 4, iref.size - 4}, "dimg")) {
      if (dimg.size < 2 * idBytes + 2) continue;
      const bool fromItem = BigEndian(dimg.data, idBytes) == item;
      if (fromItem && BigEndian(dimg.data + idBytes, 2) > 0) {
        return static_cast<uint32_t>(BigEndian(dimg.data + idBytes + 2, idBytes));
      }
    }
  }
  return 0;
}

// 1 monochrome, 0 with chroma, -1 when `item` has no coding configuration.
int ItemMonochrome(const std::vector<Span>& properties, const std::vector<uint32_t>& indices) {
  for (uint32_t index : indices) {
    if (index == 0 || index > properties.size()) continue;
    Span rest = properties[index - 1];
    std::string type;
    Span config;
    if (!NextBox(rest, type, config)) continue;
    // av1C: marker and version, profile and level, then tier, high
    // bitdepth, twelve bit, mono_chrome (0x10), subsampling...
    if (type == "av1C" && config.size >= 3) return (config.data[2] & 0x10) != 0 ? 1 : 0;
    // hvcC: chroma_format_idc in the low two bits of byte 16.
    if (type == "hvcC" && config.size >= 17) return (config.data[16] & 0x03) == 0 ? 1 : 0;
  }
  return -1;
}

// Each property box of ipco whole (header included), in order.
std::vector<Span> Properties(Span ipco) {
  std::vector<Span> properties;
  Span rest = ipco;
  std::string type;
  Span content;
  for (const uint8_t* start = rest.data; NextBox(rest, type, content); start = rest.data) {
    properties.push_back({start, static_cast<size_t>(rest.data - start)});
  }
  return properties;
}

}  // namespace

bool PrimaryIsMonochrome(const ReadFileBytes& read) {
  const std::vector<uint8_t> bytes = MetaBox(read);
  const Span meta{bytes.data(), bytes.size()};
  const std::vector<Span> pitm = Boxes(meta, "pitm");
  const std::vector<Span> iprp = Boxes(meta, "iprp");
  if (pitm.size() != 1 || pitm[0].size < 6 || iprp.size() != 1) return false;
  const size_t idBytes = pitm[0].data[0] == 0 ? 2 : 4;
  if (pitm[0].size < 4 + idBytes) return false;
  const uint32_t primary = static_cast<uint32_t>(BigEndian(pitm[0].data + 4, idBytes));
  const std::vector<Span> ipco = Boxes(iprp[0], "ipco");
  const std::vector<Span> ipma = Boxes(iprp[0], "ipma");
  if (ipco.size() != 1 || ipma.empty()) return false;
  const std::vector<Span> properties = Properties(ipco[0]);
  const std::map<uint32_t, std::vector<uint32_t>> items = Associations(ipma[0]);
  for (uint32_t item : {primary, FirstTile(meta, primary)}) {
    const auto found = items.find(item);
    if (found == items.end()) continue;
    const int monochrome = ItemMonochrome(properties, found->second);
    if (monochrome >= 0) return monochrome == 1;
  }
  return false;
}

}  // namespace velbrook::imageio
