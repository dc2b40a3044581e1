// The BMP codec. The headers are read into one plan (BmpLayout) and checked
// whole before any pixel memory is taken; the pixels are then read by one
// of two row decoders (palette indices, or masked samples of 16, 24 or 32
// bits) or by the RLE decoder. The header kinds and the fixed masks of
// BI_RGB are tables, so a variant is a row of data, not a branch.
#include "BmpFormat.h"

#include <algorithm>
#include <cstring>

#include "HeldRaster.h"
#include "ImageErrors.h"
#include "TemporaryFile.h"
#include "IccProfile.h"
#include "Cancellation.h"
#include "SampleMath.h"

namespace velbrook::imageio {

namespace {

// Compression codes of the INFO header and later.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiJpeg = 4;
constexpr uint32_t kBiPng = 5;
constexpr uint32_t kBiAlphaBitfields = 6;

// V4 and V5 colour space types: an embedded profile, and plain sRGB.
constexpr uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'
constexpr uint32_t kColourSpaceSrgb = 0x73524742;  // 'sRGB'
constexpr uint32_t kIntentImages = 4;              // LCS_GM_IMAGES

constexpr size_t kFileHeaderBytes = 14;

// The DIB header kinds, told apart by their size: where the masks and the
// colour space fields are.
struct HeaderKind {
  uint32_t size;
  bool core;       // OS/2 1.x: 16-bit sides, palette entries of 3 bytes
  bool masks;      // red, green and blue masks at 40
  bool alphaMask;  // alpha mask at 52
  bool profile;    // colour space type at 56, profile offset and size at 112
  bool colourSpace;
};
constexpr HeaderKind kHeaderKinds[] = {
    {12, true, false, false, false, false},    // BITMAPCOREHEADER
    {40, false, false, false, false, false},   // BITMAPINFOHEADER
    {52, false, true, false, false, false},    // BITMAPV2INFOHEADER
    {56, false, true, true, false, false},     // BITMAPV3INFOHEADER
    {108, false, true, true, false, true},     // BITMAPV4HEADER
    {124, false, true, true, true, true},      // BITMAPV5HEADER
};
constexpr uint32_t kLargestHeader = 124;

// The headers, the masks after an INFO header and a full 256-entry
// palette: where the pixels can begin at the latest but for a gap.
constexpr uint64_t kMaxHeaderBytes = kFileHeaderBytes + kLargestHeader + 16 + 256 * 4;
// Bytes between the palette and the pixels (or after the pixels, before
// the profile) that are skipped: writers leave a few for alignment; more
// than this is a file pointing its reader elsewhere.
constexpr uint64_t kMaxGapBytes = uint64_t{1} << 20;
// Larger than any ICC profile a bitmap carries (real ones are a few
// kilobytes, device links a few megabytes).
constexpr uint32_t kMaxProfileBytes = uint32_t{1} << 24;

// An RLE pair paints at most 255 pixels in 2 bytes, so data that covers
// its image never gives more than 127.5 pixels a byte. Twice that leaves
// room for the gaps encoders leave with deltas; a file claiming more
// pixels per byte of its data is a decompression bomb.
constexpr uint64_t kMaxRlePixelsPerByte = 256;

// One sample of a masked pixel: the bits under its mask, scaled to 0..255.
struct Channel {
  uint32_t mask = 0;
  uint32_t shift = 0;
  uint32_t maximum = 0;  // mask >> shift

  static Channel Of(uint32_t mask) {
    Channel channel;
    channel.mask = mask;
    if (mask == 0) return channel;
    while (((mask >> channel.shift) & 1) == 0) ++channel.shift;
    channel.maximum = mask >> channel.shift;
    return channel;
  }
  bool Contiguous() const { return (maximum & (maximum + 1)) == 0; }
  uint8_t Sample(uint32_t pixel) const {
    const uint32_t v = (pixel & mask) >> shift;
    if (maximum == 255) return static_cast<uint8_t>(v);
    return static_cast<uint8_t>((uint64_t{v} * 510 + maximum) / (2 * uint64_t{maximum}));
  }
};

// BI_RGB's masks for the depths that have them, red to alpha: 5-5-5 for
// 16 bits, BGR(X) for 24 and 32, no alpha.
struct FixedMasks {
  uint16_t bitCount;
  uint32_t masks[4];
};
constexpr FixedMasks kFixedMasks[] = {
    {16, {0x7C00, 0x03E0, 0x001F, 0}},
    {24, {0xFF0000, 0x00FF00, 0x0000FF, 0}},
    {32, {0xFF0000, 0x00FF00, 0x0000FF, 0}},
};

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
int32_t S32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

ImageError Damaged(const std::string& name, const std::string& what) {
  return FileError(ImageProblem::kDamaged, name, "BMP", what);
}
ImageError Unsupported(const std::string& name, const std::string& what) {
  return FileError(ImageProblem::kUnsupported, name, "BMP", what);
}

// Everything the headers and the palette say, checked.
struct BmpLayout {
  int32_t width = 0;
  int32_t height = 0;
  bool topDown = false;
  uint16_t bitCount = 0;
  uint32_t compression = kBiRgb;
  uint32_t imageSize = 0;
  uint32_t pixelOffset = 0;
  std::vector<uint8_t> palette;  // RGB triples, 1 << bitCount of them, black past the file's
  Channel channels[4];           // red, green, blue, alpha of a masked depth
  uint64_t profileStart = 0;     // from the file's start; 0 for no profile
  uint32_t profileSize = 0;
  Resolution resolution;
  int32_t outChannels = 3;

  bool Indexed() const { return bitCount <= 8; }
  bool Rle() const { return compression == kBiRle8 || compression == kBiRle4; }
  uint64_t Stride() const { return (uint64_t{static_cast<uint32_t>(width)} * bitCount + 31) / 32 * 4; }
  // The last row's padding may be missing.
  uint64_t PixelBytes() const {
    return Stride() * static_cast<uint64_t>(height - 1) +
           (uint64_t{static_cast<uint32_t>(width)} * bitCount + 7) / 8;
  }
  uint64_t Pixels() const { return uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height); }
  // What RLE data can take at most: a pair per pixel and an end of line
  // per row, an end of bitmap.
  uint64_t RleBound() const {
    return (uint64_t{static_cast<uint32_t>(width)} * 2 + 4) * static_cast<uint32_t>(height) + 2;
  }
};

class HeaderReader {
 public:
  explicit HeaderReader(ByteSource& input) : input_(input), name_(input.name()) {}

  void Read(uint8_t* out, size_t count, const char* what) {
    if (input_.Read(out, count) != count) throw Damaged(name_, std::string("truncated ") + what);
  }
  // Bytes up to `offset` passed over (a few, as writers leave them);
  // `what` is what lies at `offset`.
  void Skip(uint64_t offset, const char* what) {
    if (offset < input_.offset()) throw Damaged(name_, std::string(what) + " overlaps what precedes it");
    if (offset - input_.offset() > kMaxGapBytes) {
      throw Damaged(name_, std::string(what) + " begins " + std::to_string(offset - input_.offset()) +
                               " bytes after what precedes it");
    }
    uint8_t chunk[4096];
    while (input_.offset() < offset) {
      const size_t step = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, offset - input_.offset()));
      Read(chunk, step, "file");
    }
  }

  std::vector<uint8_t> Profile(uint64_t start, uint32_t size) {
    Skip(start, "the ICC profile");
    std::vector<uint8_t> profile(size);
    Read(profile.data(), profile.size(), "ICC profile");
    return profile;
  }

 private:
  ByteSource& input_;
  const std::string name_;
};

const HeaderKind& KindOf(uint32_t size, const std::string& name) {
  for (const HeaderKind& kind : kHeaderKinds) {
    if (kind.size == size) return kind;
  }
  throw Unsupported(name, "a DIB header of " + std::to_string(size) +
                              " bytes; the core, INFO and V2 to V5 headers are read");
}

void CheckCompression(const BmpLayout& layout, const std::string& name) {
  const uint16_t bits = layout.bitCount;
  switch (layout.compression) {
    case kBiRgb:
      if (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32) return;
      break;
    case kBiRle8:
      if (bits == 8) return;
      break;
    case kBiRle4:
      if (bits == 4) return;
      break;
    case kBiBitfields:
    case kBiAlphaBitfields:
      if (bits == 16 || bits == 32) return;
      break;
    case kBiJpeg:
    case kBiPng: throw Unsupported(name, "it holds a JPEG or PNG image");
    default: throw Unsupported(name, "compression " + std::to_string(layout.compression));
  }
  if (bits == 64) throw Unsupported(name, "64 bits a pixel");
  throw Damaged(name, std::to_string(bits) + " bits a pixel with compression " +
                          std::to_string(layout.compression));
}

void SetMasks(BmpLayout& layout, const uint32_t masks[4], const std::string& name) {
  uint32_t seen = 0;
  const uint64_t within = (uint64_t{1} << layout.bitCount) - 1;
  for (int c = 0; c < 4; ++c) {
    const Channel channel = Channel::Of(masks[c]);
    if ((c < 3 && masks[c] == 0) || !channel.Contiguous() || (masks[c] & seen) != 0 ||
        masks[c] > within) {
      throw Damaged(name, "its colour masks do not describe a pixel");
    }
    seen |= masks[c];
    layout.channels[c] = channel;
  }
  layout.outChannels = masks[3] != 0 ? 4 : 3;
}

// The masks: BI_RGB's fixed ones, or the header's (or those after an INFO
// header) for BITFIELDS.
void ReadMasks(HeaderReader& reader, const HeaderKind& kind, const uint8_t* dib,
               BmpLayout& layout, const std::string& name) {
  uint32_t masks[4] = {0, 0, 0, 0};
  if (layout.compression == kBiRgb) {
    for (const FixedMasks& fixed : kFixedMasks) {
      if (fixed.bitCount == layout.bitCount) std::copy(fixed.masks, fixed.masks + 4, masks);
    }
  } else if (kind.masks) {
    for (int c = 0; c < (kind.alphaMask ? 4 : 3); ++c) masks[c] = U32(dib + 40 + 4 * c);
  } else {
    const int count = layout.compression == kBiAlphaBitfields ? 4 : 3;
    uint8_t bytes[16];
    reader.Read(bytes, static_cast<size_t>(count) * 4, "colour masks");
    for (int c = 0; c < count; ++c) masks[c] = U32(bytes + 4 * c);
  }
  SetMasks(layout, masks, name);
}

// The palette as RGB triples, 1 << bitCount entries: the file's (BGR with
// a fourth byte but in a core header), black after them. Gray when every
// entry is. A palette shorter than its depth (a core header has no count)
// ends where the pixels begin.
void ReadPalette(ByteSource& input, HeaderReader& reader, const HeaderKind& kind,
                 uint32_t coloursUsed, BmpLayout& layout) {
  const uint32_t entries = 1u << layout.bitCount;
  const size_t entryBytes = kind.core ? 3 : 4;
  const uint64_t room = layout.pixelOffset > input.offset() ? (layout.pixelOffset - input.offset()) / entryBytes : 0;
  const uint32_t present = static_cast<uint32_t>(
      std::min<uint64_t>(coloursUsed == 0 ? entries : std::min(coloursUsed, entries), room));
  std::vector<uint8_t> bytes(present * entryBytes);
  reader.Read(bytes.data(), bytes.size(), "palette");
  layout.palette.assign(size_t{entries} * 3, 0);
  bool gray = true;
  for (uint32_t i = 0; i < present; ++i) {
    const uint8_t* bgr = &bytes[i * entryBytes];
    layout.palette[3 * i] = bgr[2];
    layout.palette[3 * i + 1] = bgr[1];
    layout.palette[3 * i + 2] = bgr[0];
    gray = gray && bgr[0] == bgr[1] && bgr[1] == bgr[2];
  }
  layout.outChannels = gray ? 1 : 3;
}

void ReadProfileFields(const uint8_t* dib, const HeaderKind& kind, BmpLayout& layout,
                       const std::string& name) {
  if (!kind.profile || U32(dib + 56) != kProfileEmbedded) return;
  const uint32_t offset = U32(dib + 112);
  layout.profileSize = U32(dib + 116);
  if (layout.profileSize == 0) return;
  if (layout.profileSize > kMaxProfileBytes) throw Damaged(name, "its ICC profile is too large");
  layout.profileStart = kFileHeaderBytes + uint64_t{offset};
}

BmpLayout ReadLayout(ByteSource& input, const SizeCheck& check, std::vector<uint8_t>& profile) {
  const std::string& name = input.name();
  input.Limit(input.offset() + kMaxHeaderBytes, "corrupt or truncated BMP file (headers longer than any bitmap's)");
  HeaderReader reader(input);
  uint8_t file[kFileHeaderBytes + 4];
  reader.Read(file, sizeof file, "file header");
  BmpLayout layout;
  layout.pixelOffset = U32(file + 10);
  const HeaderKind& kind = KindOf(U32(file + 14), name);
  uint8_t dib[kLargestHeader] = {};
  std::memcpy(dib, file + 14, 4);
  reader.Read(dib + 4, kind.size - 4, "DIB header");

  int64_t height = 0;
  uint32_t coloursUsed = 0;
  if (kind.core) {
    layout.width = U16(dib + 4);
    height = U16(dib + 6);
    layout.bitCount = U16(dib + 10);
  } else {
    layout.width = S32(dib + 4);
    height = S32(dib + 8);
    layout.bitCount = U16(dib + 14);
    layout.compression = U32(dib + 16);
    layout.imageSize = U32(dib + 20);
    const int32_t xPerMetre = S32(dib + 24);
    const int32_t yPerMetre = S32(dib + 28);
    if (xPerMetre > 0 && yPerMetre > 0) {
      layout.resolution = {xPerMetre / 100.0, yPerMetre / 100.0, ResolutionUnit::kCentimetre};
    }
    coloursUsed = U32(dib + 32);
  }
  layout.topDown = height < 0;
  CheckDeclaredSize(name, layout.width, height < 0 ? -height : height, check);
  layout.height = static_cast<int32_t>(height < 0 ? -height : height);
  CheckCompression(layout, name);
  if (layout.Indexed()) {
    ReadPalette(input, reader, kind, coloursUsed, layout);
  } else {
    ReadMasks(reader, kind, dib, layout, name);
  }
  ReadProfileFields(dib, kind, layout, name);
  // A gray palette stays gray unless an RGB profile describes it.
  if (layout.outChannels == 1 && layout.profileSize != 0) layout.outChannels = 3;

  const std::optional<uint64_t> size = input.size();
  uint64_t end = layout.pixelOffset + (layout.Rle() ? layout.RleBound() : layout.PixelBytes());
  if (!layout.Rle() && size && *size < end) {
    throw Damaged(name, "truncated pixel data: " + std::to_string(layout.width) + " x " +
                            std::to_string(layout.height) + " pixels need " +
                            std::to_string(layout.PixelBytes()) + " bytes");
  }
  if (layout.Rle()) {
    uint64_t known = layout.imageSize != 0 ? layout.imageSize : UINT64_MAX;
    if (size) known = std::min(known, *size > layout.pixelOffset ? *size - layout.pixelOffset : 0);
    if (known != UINT64_MAX && layout.Pixels() > kMaxRlePixelsPerByte * known) {
      throw Damaged(name, "its " + std::to_string(known) + " bytes of RLE data cannot paint " +
                              std::to_string(layout.width) + " x " +
                              std::to_string(layout.height) + " pixels; refused as a bomb");
    }
  }
  if (layout.profileStart != 0) end = std::max(end, layout.profileStart + layout.profileSize);
  input.Limit(end, "corrupt or truncated BMP file (reads past its pixel data)");
  // A profile between the palette and the pixels is read on the way.
  if (layout.profileStart >= input.offset() && layout.profileStart < layout.pixelOffset) {
    profile = reader.Profile(layout.profileStart, layout.profileSize);
  }
  reader.Skip(layout.pixelOffset, "the pixel data");
  return layout;
}

// One file row of an uncompressed bitmap into the output's samples.
class RowDecoder {
 public:
  explicit RowDecoder(const BmpLayout& layout) : layout_(layout) {}

  void Decode(const uint8_t* file, uint8_t* out) const {
    if (layout_.Indexed()) {
      DecodeIndexed(file, out);
    } else {
      DecodeMasked(file, out);
    }
  }

 private:
  void DecodeIndexed(const uint8_t* file, uint8_t* out) const {
    const uint32_t bits = layout_.bitCount;
    const uint32_t perByte = 8 / bits;
    const uint32_t lowMask = (1u << bits) - 1;
    const bool gray = layout_.outChannels == 1;
    for (int32_t x = 0; x < layout_.width; ++x) {
      const uint32_t at = static_cast<uint32_t>(x);
      const uint32_t shift = 8 - bits * (at % perByte + 1);
      const uint8_t* entry = &layout_.palette[3 * ((uint32_t{file[at / perByte]} >> shift) & lowMask)];
      if (gray) {
        *out++ = entry[0];
      } else {
        out = std::copy(entry, entry + 3, out);
      }
    }
  }

  void DecodeMasked(const uint8_t* file, uint8_t* out) const {
    const uint32_t bytes = layout_.bitCount / 8u;
    const int32_t channels = layout_.outChannels;
    for (int32_t x = 0; x < layout_.width; ++x, file += bytes) {
      uint32_t pixel = 0;
      for (uint32_t b = 0; b < bytes; ++b) pixel |= uint32_t{file[b]} << (8 * b);
      for (int32_t c = 0; c < channels; ++c) *out++ = layout_.channels[c].Sample(pixel);
    }
  }

  const BmpLayout& layout_;
};

ImageInfo InfoFor(const BmpLayout& layout, int32_t channels, std::vector<uint8_t> profile) {
  ImageInfo info;
  info.width = layout.width;
  info.height = layout.height;
  info.channels = channels;
  // Masks wider than 8 bits (10-10-10-2, say) are rounded, with the note.
  if (!layout.Indexed()) {
    info.fileBitDepth = 0;
    for (const Channel& channel : layout.channels) {
      info.fileBitDepth = std::max(info.fileBitDepth, 32 - __builtin_clz(channel.maximum | 1));
    }
  }
  info.metadata.resolution = layout.resolution;
  if (ProfileFits(profile, channels)) info.iccProfile = std::move(profile);
  // A palette image keeps its palette for --palette (PNG).
  if (layout.Indexed() && channels == 3) {
    for (size_t i = 0; i < layout.palette.size(); i += 3) {
      info.palette.insert(info.palette.end(), {layout.palette[i], layout.palette[i + 1],
                                               layout.palette[i + 2], 255});
    }
  }
  return info;
}

// Reads file rows of the uncompressed pixel data in file order.
class FileRows {
 public:
  FileRows(ByteSource& input, const BmpLayout& layout)
      : input_(input), layout_(layout), decoder_(layout), row_(layout.Stride()) {}

  // The next file row decoded into `out`.
  void Next(uint8_t* out) {
    const bool last = read_ + 1 == layout_.height;
    const size_t length = last ? static_cast<size_t>(layout_.PixelBytes() - layout_.Stride() * static_cast<uint64_t>(read_))
                               : row_.size();
    if (input_.Read(row_.data(), length) != length) {
      throw Damaged(input_.name(), "truncated pixel data at row " + std::to_string(read_ + 1) +
                                       " of " + std::to_string(layout_.height));
    }
    decoder_.Decode(row_.data(), out);
    ++read_;
  }

 private:
  ByteSource& input_;
  const BmpLayout& layout_;
  RowDecoder decoder_;
  std::vector<uint8_t> row_;
  int32_t read_ = 0;
};

// A top-down file: each row decoded from the input as it is asked for.
class StreamedRows : public RowSource {
 public:
  StreamedRows(ByteSource& input, BmpLayout layout, std::vector<uint8_t> profile)
      : layout_(std::move(layout)), rows_(input, layout_), cancellation_(input.cancellation()) {
    info_ = InfoFor(layout_, layout_.outChannels, std::move(profile));
  }

 private:
  void DecodeRows(uint8_t* out, size_t stride, int32_t count) override {
    cancellation_.ThrowIfRequested();
    for (int32_t i = 0; i < count; ++i, out += stride) rows_.Next(out);
  }

  const BmpLayout layout_;
  FileRows rows_;
  const Cancellation& cancellation_;
};

// Where file row `row` goes in display order.
int32_t DisplayRow(const BmpLayout& layout, int32_t row) {
  return layout.topDown ? row : layout.height - 1 - row;
}

// The end of what a file's pixels and a profile after them take.
uint64_t PixelsEnd(const BmpLayout& layout) {
  const uint64_t pixels = layout.pixelOffset + layout.PixelBytes();
  return layout.profileStart != 0 ? std::max(pixels, layout.profileStart + layout.profileSize) : pixels;
}

// A bottom-up file, or one whose profile follows its pixels: each row read
// where it lies (a bottom-up file's first from its end) as it is asked for,
// from memory or a regular file in place, from a pipe through an unnamed
// temporary file that holds no more than the pixels and the profile. Only
// a row is held in memory.
class PlacedRows : public RowSource {
 public:
  PlacedRows(ByteSource& input, BmpLayout layout, std::vector<uint8_t> profile)
      : layout_(std::move(layout)), bytes_(input, "BMP", PixelsEnd(layout_) - input.offset()),
        decoder_(layout_), row_(layout_.Stride()), cancellation_(input.cancellation()) {
    if (layout_.profileStart != 0 && profile.empty()) {
      // Where a reader that streams would find it: after the pixels, with
      // no more than a writer's gap between.
      const uint64_t pixelsEnd = layout_.pixelOffset + layout_.PixelBytes();
      if (layout_.profileStart < pixelsEnd) throw Damaged(input.name(), "the ICC profile overlaps what precedes it");
      if (layout_.profileStart - pixelsEnd > kMaxGapBytes) {
        throw Damaged(input.name(), "the ICC profile begins " + std::to_string(layout_.profileStart - pixelsEnd) +
                                        " bytes after what precedes it");
      }
      profile.resize(layout_.profileSize);
      Place(layout_.profileStart, profile.data(), profile.size(), "truncated ICC profile");
    }
    info_ = InfoFor(layout_, layout_.outChannels, std::move(profile));
  }

 private:
  void DecodeRows(uint8_t* out, size_t stride, int32_t count) override {
    cancellation_.ThrowIfRequested();
    for (int32_t i = 0; i < count; ++i, out += stride) {
      const int32_t row = DisplayRow(layout_, nextRow() + i);
      const bool last = row + 1 == layout_.height;
      const uint64_t at = layout_.pixelOffset + layout_.Stride() * static_cast<uint64_t>(row);
      const size_t length = static_cast<size_t>(last ? layout_.PixelBytes() - (at - layout_.pixelOffset)
                                                     : layout_.Stride());
      Place(at, row_.data(), length, "truncated pixel data");
      decoder_.Decode(row_.data(), out);
    }
  }

  void Place(uint64_t at, uint8_t* out, size_t length, const char* missing) {
    if (bytes_.Available(at + length) < at + length || !bytes_.ReadAt(at, out, length)) {
      throw Damaged(bytes_.source().name(), missing);
    }
  }

  const BmpLayout layout_;
  SeekableInput bytes_;
  RowDecoder decoder_;
  std::vector<uint8_t> row_;
  const Cancellation& cancellation_;
};

// The RLE data's bytes, no further than its end: the image size the header
// gives, or what the image can take at most.
class RleBytes {
 public:
  RleBytes(ByteSource& input, uint64_t available) : input_(input), remaining_(available) {}
  // The next byte, or -1 at the data's end.
  int Next() {
    if (left_ == 0) {
      if (remaining_ == 0) return -1;
      left_ = input_.Next(&at_, static_cast<size_t>(std::min<uint64_t>(remaining_, 65536)));
      if (left_ == 0) return -1;
      remaining_ -= left_;
    }
    --left_;
    ++consumed_;
    return *at_++;
  }
  uint64_t consumed() const { return consumed_; }

 private:
  ByteSource& input_;
  uint64_t remaining_;
  const uint8_t* at_ = nullptr;
  size_t left_ = 0;
  uint64_t consumed_ = 0;
};

// RLE8 and RLE4 painted into a raster of the output's colour in display
// order, with a bit a pixel for what is painted: a pair is a run of one
// index (RLE4: two alternating), 0 0 ends a line, 0 1 the bitmap, 0 2 dx dy
// moves on, 0 n is n literal indices padded to a word. The data is decoded
// whole: a bottom-up bitmap's first row comes last, and whether any pixel
// is left unpainted (then transparent: alpha) is known only at its end.
// Data that paints or moves past its row or its image is refused as a
// bomb, and so is data that runs longer than its image can take.
class RleDecoder {
 public:
  RleDecoder(ByteSource& input, const BmpLayout& layout)
      : layout_(layout), name_(input.name()), cancellation_(input.cancellation()),
        bytes_(input, layout.imageSize != 0 ? std::min<uint64_t>(layout.imageSize, layout.RleBound())
                                            : layout.RleBound()),
        raster_(std::make_unique<Raster>(static_cast<size_t>(layout.Pixels()) *
                                         static_cast<size_t>(layout.outChannels))),
        painted_(std::make_unique<Raster>(static_cast<size_t>(layout.Pixels() / 8 + 1))) {}

  // Decodes it all; true when every pixel was painted.
  bool Run() {
    const bool four = layout_.compression == kBiRle4;
    while (y_ < layout_.height) {
      const int count = bytes_.Next();
      const int value = bytes_.Next();
      if (value < 0) return Ended();
      if (count > 0) {
        Within(static_cast<uint64_t>(count), 0);
        for (int i = 0; i < count; ++i) Paint(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
      } else if (value == 0) {
        NextLine();
      } else if (value == 1) {
        break;
      } else if (value == 2) {
        const int dx = bytes_.Next();
        const int dy = bytes_.Next();
        if (dy < 0) return Ended();
        Within(static_cast<uint64_t>(dx), dy);
        x_ += static_cast<uint32_t>(dx);
        y_ += dy;
      } else {
        Within(static_cast<uint64_t>(value), 0);
        Literal(value, four);
      }
    }
    CheckRatio();
    return paintedCount_ == layout_.Pixels();
  }

  // The raster, and whether pixel `i` (display order) was painted.
  std::unique_ptr<Raster> TakeRaster() { return std::move(raster_); }
  std::unique_ptr<Raster> TakePainted() { return std::move(painted_); }

 private:
  void Literal(int count, bool four) {
    const int bytes = four ? (count + 1) / 2 : count;
    int value = 0;
    for (int i = 0; i < count; ++i) {
      if (!four || i % 2 == 0) value = bytes_.Next();
      if (value < 0) {
        Ended();
        return;
      }
      Paint(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
    }
    if (bytes % 2 == 1) bytes_.Next();
  }

  // Refuses `pixels` more on this row, or a move `rows` down, that leave
  // the row or the image.
  void Within(uint64_t pixels, int rows) const {
    if (x_ + pixels > static_cast<uint64_t>(layout_.width) || y_ + rows > layout_.height) {
      throw Damaged(name_, "its RLE data paints past the end of row " + std::to_string(y_ + 1) +
                               " of " + std::to_string(layout_.height) + "; refused as a bomb");
    }
  }

  void Paint(int index) {
    const size_t pixel = static_cast<size_t>(DisplayRow(layout_, y_)) * static_cast<size_t>(layout_.width) + x_;
    const uint8_t* entry = &layout_.palette[3 * static_cast<size_t>(index)];
    if (layout_.outChannels == 1) {
      raster_->data[pixel] = entry[0];
    } else {
      std::memcpy(raster_->data + pixel * 3, entry, 3);
    }
    uint8_t& bits = painted_->data[pixel / 8];
    const uint8_t bit = static_cast<uint8_t>(1u << (pixel % 8));
    if ((bits & bit) == 0) ++paintedCount_;
    bits |= bit;
    ++x_;
  }

  void NextLine() {
    x_ = 0;
    ++y_;
    if (y_ % 64 == 0) cancellation_.ThrowIfRequested();
  }

  // The data ended without its end of bitmap: complete if it painted every
  // pixel, truncated if not.
  bool Ended() {
    if (paintedCount_ != layout_.Pixels()) throw Damaged(name_, "truncated RLE data");
    y_ = layout_.height;
    return true;
  }

  void CheckRatio() const {
    if (layout_.Pixels() > kMaxRlePixelsPerByte * bytes_.consumed()) {
      throw Damaged(name_, "its " + std::to_string(bytes_.consumed()) + " bytes of RLE data cannot paint " +
                               std::to_string(layout_.width) + " x " +
                               std::to_string(layout_.height) + " pixels; refused as a bomb");
    }
  }

  const BmpLayout& layout_;
  const std::string name_;
  const Cancellation& cancellation_;
  RleBytes bytes_;
  std::unique_ptr<Raster> raster_;
  std::unique_ptr<Raster> painted_;
  uint32_t x_ = 0;
  int32_t y_ = 0;  // file row
  uint64_t paintedCount_ = 0;
};

// A profile that follows the pixels, read once they are.
void ReadTrailingProfile(ByteSource& input, const BmpLayout& layout, std::vector<uint8_t>& profile) {
  if (layout.profileStart == 0 || !profile.empty()) return;
  HeaderReader reader(input);
  profile = reader.Profile(layout.profileStart, layout.profileSize);
}

// An RLE bitmap that leaves pixels unpainted: its colour rows with alpha,
// 255 where the data painted and 0 elsewhere.
class UnpaintedRows : public RowSource {
 public:
  UnpaintedRows(ImageInfo info, std::unique_ptr<Raster> colour, std::unique_ptr<Raster> painted)
      : colour_(std::move(colour)), painted_(std::move(painted)) {
    info_ = std::move(info);
  }

 private:
  void DecodeRows(uint8_t* out, size_t stride, int32_t count) override {
    const size_t width = static_cast<size_t>(info_.width);
    const size_t colour = static_cast<size_t>(info_.channels - 1);
    for (int32_t i = 0; i < count; ++i, out += stride) {
      const size_t first = static_cast<size_t>(nextRow() + i) * width;
      uint8_t* to = out;
      for (size_t pixel = first; pixel < first + width; ++pixel) {
        to = std::copy_n(colour_->data + pixel * colour, colour, to);
        *to++ = (painted_->data[pixel / 8] >> (pixel % 8)) & 1 ? 255 : 0;
      }
    }
  }

  std::unique_ptr<Raster> colour_;
  std::unique_ptr<Raster> painted_;
};

std::unique_ptr<RowSource> ReadRle(ByteSource& input, const BmpLayout& layout,
                                   std::vector<uint8_t> profile) {
  RleDecoder decoder(input, layout);
  const bool complete = decoder.Run();
  ReadTrailingProfile(input, layout, profile);
  const int32_t channels = layout.outChannels + (complete ? 0 : 1);
  ImageInfo info = InfoFor(layout, channels, std::move(profile));
  if (complete) return HeldRows(std::move(info), decoder.TakeRaster());
  return std::make_unique<UnpaintedRows>(std::move(info), decoder.TakeRaster(), decoder.TakePainted());
}

// --- Writing ---------------------------------------------------------------

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Pixels a metre, from the resolution when it has a unit.
uint32_t PerMetre(double perUnit, ResolutionUnit unit) {
  const double perMetre = unit == ResolutionUnit::kInch ? perUnit / 0.0254
                          : unit == ResolutionUnit::kCentimetre ? perUnit * 100 : 0;
  if (!(perMetre >= 1 && perMetre <= 2147483647.0)) return 0;
  return static_cast<uint32_t>(perMetre + 0.5);
}

// Gray as 8-bit indices into a gray palette, RGB as BGR, alpha as BGRA;
// a V5 header to carry an RGB profile, V4 for alpha's masks, INFO else.
class BmpRowSink : public RowSink {
 public:
  BmpRowSink(const ImageInfo& info, ByteSink& output, std::string name)
      : RowSink(info), output_(output), name_(std::move(name)),
        bitCount_(info.channels == 1 ? 8 : info.channels == 3 ? 24 : 32),
        stride_((static_cast<uint64_t>(info.width) * bitCount_ + 31) / 32 * 4),
        profile_(ProfileFits(info.iccProfile, 3) ? info.iccProfile : std::vector<uint8_t>{}),
        headerSize_(!profile_.empty() ? 124 : bitCount_ == 32 ? 108 : 40) {
    const uint64_t fileSize = PixelOffset() + ImageBytes() + profile_.size();
    if (fileSize > UINT32_MAX) {
      throw ImageError(name_ + ": the image is too large for a BMP file (more than 4 GiB)");
    }
    rows_.reserve(static_cast<size_t>(ImageBytes()));
  }

 private:
  uint32_t PaletteBytes() const { return bitCount_ == 8 ? 256 * 4 : 0; }
  uint64_t ImageBytes() const { return stride_ * static_cast<uint64_t>(info_.height); }
  uint64_t PixelOffset() const { return kFileHeaderBytes + headerSize_ + PaletteBytes(); }

  void EncodeRows(const uint8_t* rows, size_t stride, int32_t count) override {
    for (int32_t i = 0; i < count; ++i, rows += stride) {
      const size_t at = rows_.size();
      rows_.resize(at + static_cast<size_t>(stride_));
      uint8_t* out = rows_.data() + at;
      for (int32_t x = 0; x < info_.width; ++x) {
        const uint8_t* pixel = rows + static_cast<size_t>(x) * static_cast<size_t>(info_.channels);
        switch (info_.channels) {
          case 1: *out++ = pixel[0]; break;
          case 2: out = std::fill_n(out, 3, pixel[0]); *out++ = pixel[1]; break;
          default:
            *out++ = pixel[2];
            *out++ = pixel[1];
            *out++ = pixel[0];
            if (info_.channels == 4) *out++ = pixel[3];
        }
      }
    }
  }

  void EncodeEnd() override {
    const std::vector<uint8_t> headers = Headers();
    output_.Write(headers.data(), headers.size());
    // Bottom-up: the last row first.
    for (int32_t row = info_.height - 1; row >= 0; --row) {
      if (row % 64 == 0) output_.cancellation().ThrowIfRequested();
      output_.Write(rows_.data() + static_cast<size_t>(row) * stride_, static_cast<size_t>(stride_));
    }
    output_.Write(profile_.data(), profile_.size());
  }

  std::vector<uint8_t> Headers() const {
    std::vector<uint8_t> out = {'B', 'M'};
    Put32(out, static_cast<uint32_t>(PixelOffset() + ImageBytes() + profile_.size()));
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(PixelOffset()));
    Put32(out, headerSize_);
    Put32(out, static_cast<uint32_t>(info_.width));
    Put32(out, static_cast<uint32_t>(info_.height));
    Put16(out, 1);
    Put16(out, bitCount_);
    Put32(out, bitCount_ == 32 ? kBiBitfields : kBiRgb);
    Put32(out, static_cast<uint32_t>(ImageBytes()));
    const Resolution& resolution = info_.metadata.resolution;
    const bool known = resolution.Known() && resolution.unit != ResolutionUnit::kNone;
    Put32(out, known ? PerMetre(resolution.x, resolution.unit) : 0);
    Put32(out, known ? PerMetre(resolution.y, resolution.unit) : 0);
    Put32(out, bitCount_ == 8 ? 256 : 0);
    Put32(out, 0);
    if (headerSize_ > 40) {
      const bool masks = bitCount_ == 32;
      for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) Put32(out, masks ? mask : 0);
      Put32(out, profile_.empty() ? kColourSpaceSrgb : kProfileEmbedded);
      out.resize(out.size() + 48, 0);  // endpoints and gammas, unused for these spaces
    }
    if (headerSize_ > 108) {
      Put32(out, kIntentImages);
      Put32(out, static_cast<uint32_t>(headerSize_ + PaletteBytes() + ImageBytes()));
      Put32(out, static_cast<uint32_t>(profile_.size()));
      Put32(out, 0);
    }
    for (uint32_t i = 0; i < PaletteBytes() / 4; ++i) Put32(out, i * 0x010101u);
    return out;
  }

  ByteSink& output_;
  const std::string name_;
  const uint16_t bitCount_;
  const uint64_t stride_;
  const std::vector<uint8_t> profile_;
  const uint32_t headerSize_;
  std::vector<uint8_t> rows_;  // file rows, top to bottom
};

}  // namespace

bool LooksLikeBmp(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < kFileHeaderBytes + 4 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  const uint32_t header = U32(&bytes[kFileHeaderBytes]);
  return header >= 12 && header <= kLargestHeader;
}

std::unique_ptr<RowSource> OpenBmpSource(ByteSource& input, const SizeCheck& check) {
  std::vector<uint8_t> profile;
  const BmpLayout layout = ReadLayout(input, check, profile);
  // The caller's image, and for RLE the raster it is decoded into with its
  // bit a pixel for what the data paints.
  const uint64_t rasterBytes =
      layout.Rle() ? PlaneBytes(layout.width, layout.height, static_cast<uint64_t>(layout.outChannels)) +
                         PlaneBytes(layout.width, layout.height, 1) / 8 + 1
                   : 0;
  CheckMemoryBudget(input.name(), layout.width, layout.height,
                    PlaneBytes(layout.width, layout.height, static_cast<uint64_t>(layout.outChannels)) +
                        rasterBytes);
  if (layout.Rle()) return ReadRle(input, layout, std::move(profile));
  const bool profileAfter = layout.profileStart != 0 && profile.empty();
  if (layout.topDown && !profileAfter) {
    return std::make_unique<StreamedRows>(input, layout, std::move(profile));
  }
  return std::make_unique<PlacedRows>(input, layout, std::move(profile));
}

std::unique_ptr<RowSink> OpenBmpSink(const ImageInfo& info, ByteSink& output,
                                     const std::string& name) {
  if (info.channels < 1 || info.channels > 4 || info.width < 1 || info.height < 1 ||
      info.bitDepth != 8) {
    throw ImageError(name + ": BMP holds 8-bit gray, RGB and RGBA images only");
  }
  return std::make_unique<BmpRowSink>(info, output, name);
}

Image DecodeBmp(const std::vector<uint8_t>& bytes, const std::string& name,
                const SizeCheck& check) {
  ByteSource input(bytes.data(), bytes.size(), name);
  return ReadWholeImage(*OpenBmpSource(input, check));
}

std::vector<uint8_t> EncodeBmp(const Image& image, const std::string& name) {
  VectorSink output;
  const std::unique_ptr<RowSink> sink = OpenBmpSink(image, output, name);
  WriteWholeImage(image, *sink);
  sink->Finish();
  return std::move(output.bytes);
}

}  // namespace velbrook::imageio
