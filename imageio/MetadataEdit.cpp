// Exiv2 decodes and re-encodes the blocks; nothing here parses them by hand.
// Exiv2's XMP toolkit is not safe to call from two threads at once, and its
// log would print on our stderr, so every call runs under one lock with the
// log muted.
#include "MetadataEdit.h"

#include <algorithm>

#include <cstring>
#include <mutex>
#include <optional>

// Exiv2 0.27's headers and factory functions use std::auto_ptr, deprecated
// in C++17 but still provided; its warnings say nothing about our code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace velbrook::imageio {

namespace {

const uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

std::mutex& Exiv2Lock() {
  static std::mutex lock;
  return lock;
}

class Exiv2Session {
 public:
  Exiv2Session() : hold_(Exiv2Lock()) {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  }

 private:
  std::lock_guard<std::mutex> hold_;
};

bool HasExifHeader(const std::vector<uint8_t>& exif) {
  return exif.size() >= sizeof kExifHeader &&
         std::memcmp(exif.data(), kExifHeader, sizeof kExifHeader) == 0;
}

// Tags of a TIFF file's first directory that describe its own layout or
// hold blocks carried apart (ICC, XMP, IPTC): none of them is Exif data of
// the picture.
const char* const kTiffLayoutTags[] = {
    "Exif.Image.XMLPacket",       "Exif.Image.InterColorProfile",
    "Exif.Image.IPTCNAA",         "Exif.Image.ImageResources",
    "Exif.Image.NewSubfileType",  "Exif.Image.SubIFDs",
    "Exif.Image.ExtraSamples",    "Exif.Image.SampleFormat",
    "Exif.Image.Predictor",       "Exif.Image.ColorMap",
    "Exif.Image.TileWidth",       "Exif.Image.TileLength",
    "Exif.Image.TileOffsets",     "Exif.Image.TileByteCounts",
    "Exif.Image.FillOrder",       "Exif.Image.PageNumber",
    "Exif.Image.ImageWidth",      "Exif.Image.ImageLength",
    "Exif.Image.BitsPerSample",   "Exif.Image.Compression",
    "Exif.Image.PhotometricInterpretation",
    "Exif.Image.StripOffsets",    "Exif.Image.SamplesPerPixel",
    "Exif.Image.RowsPerStrip",    "Exif.Image.StripByteCounts",
    "Exif.Image.PlanarConfiguration",
};
// Tags our TIFF writer sets itself from the image.
const char* const kTiffWrittenTags[] = {
    "Exif.Image.Orientation", "Exif.Image.XResolution",
    "Exif.Image.YResolution", "Exif.Image.ResolutionUnit",
};

void EraseKey(Exiv2::ExifData& data, const char* key) {
  const auto found = data.findKey(Exiv2::ExifKey(key));
  if (found != data.end()) data.erase(found);
}

// Sets `key` to `value` when the data has the tag; true when it changed.
bool HasThumbnail(const Exiv2::ExifData& data) {
  return std::any_of(data.begin(), data.end(), [](const Exiv2::Exifdatum& tag) {
    return tag.groupName() == "Thumbnail";
  });
}

bool UpdateIfPresent(Exiv2::ExifData& data, const char* key, uint32_t value) {
  const auto found = data.findKey(Exiv2::ExifKey(key));
  if (found == data.end() || (found->count() == 1 && found->toLong() == value)) {
    return false;
  }
  // Keep the tag's type: a SHORT stays a SHORT, so the block can be
  // updated in place.
  if (found->typeId() == Exiv2::unsignedShort && value <= 0xFFFF) {
    *found = static_cast<uint16_t>(value);
  } else {
    *found = value;
  }
  return true;
}

bool UpdateIfPresent(Exiv2::XmpData& data, const char* key, uint32_t value) {
  const auto found = data.findKey(Exiv2::XmpKey(key));
  if (found == data.end() || found->toString() == std::to_string(value)) {
    return false;
  }
  found->setValue(std::to_string(value));
  return true;
}

int ValidOrientation(long value) {
  return value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
}

// The Exif block's Orientation tag, decoded; nothing when the block has
// none or Exiv2 cannot read it.
std::optional<Exiv2::Exifdatum> OrientationTag(const std::vector<uint8_t>& exif) {
  const std::vector<uint8_t> data = WithoutExifHeader(exif);
  if (data.empty()) return std::nullopt;
  try {
    Exiv2::ExifData decoded;
    Exiv2::ExifParser::decode(decoded, data.data(), static_cast<uint32_t>(data.size()));
    const auto found = decoded.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (found == decoded.end()) return std::nullopt;
    return *found;
  } catch (const Exiv2::AnyError&) {
    return std::nullopt;
  }
}

// A tag of no values (a count of 0) says nothing; Exiv2 would index past
// its end.
int ExifOrientation(const std::vector<uint8_t>& exif) {
  const std::optional<Exiv2::Exifdatum> tag = OrientationTag(exif);
  return tag && tag->count() > 0 ? ValidOrientation(tag->toLong()) : 0;
}

int XmpOrientation(const std::string& xmp) {
  if (xmp.empty()) return 0;
  Exiv2::XmpData decoded;
  if (Exiv2::XmpParser::decode(decoded, xmp) != 0) return 0;
  const auto found = decoded.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
  return found == decoded.end() ? 0 : ValidOrientation(found->toLong());
}

}  // namespace

std::vector<uint8_t> WithExifHeader(const uint8_t* data, size_t size) {
  std::vector<uint8_t> block(sizeof kExifHeader + size);
  std::memcpy(block.data(), kExifHeader, sizeof kExifHeader);
  if (size > 0) std::memcpy(block.data() + sizeof kExifHeader, data, size);
  return block;
}

std::vector<uint8_t> WithoutExifHeader(const std::vector<uint8_t>& exif) {
  if (!HasExifHeader(exif)) return exif;
  return {exif.begin() + sizeof kExifHeader, exif.end()};
}

std::vector<uint8_t> IptcOfPhotoshop(const uint8_t* resources, size_t size) {
  Exiv2Session session;
  const Exiv2::byte* record = nullptr;
  uint32_t header = 0;
  uint32_t length = 0;
  try {
    if (Exiv2::Photoshop::locateIptcIrb(resources, static_cast<long>(size), &record, &header,
                                        &length) != 0 ||
        record == nullptr || header + length > size - static_cast<size_t>(record - resources)) {
      return {};
    }
  } catch (const Exiv2::AnyError&) {
    return {};
  }
  return {record + header, record + header + length};
}

std::vector<uint8_t> PhotoshopIptc(const std::vector<uint8_t>& iptc) {
  // "8BIM", resource 0x0404 (IPTC-NAA), an empty name padded to two bytes,
  // the big-endian length, the data padded to an even length.
  std::vector<uint8_t> block = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
  const auto size = static_cast<uint32_t>(iptc.size());
  for (int shift = 24; shift >= 0; shift -= 8) {
    block.push_back(static_cast<uint8_t>(size >> shift));
  }
  block.insert(block.end(), iptc.begin(), iptc.end());
  if (iptc.size() % 2 != 0) block.push_back(0);
  return block;
}

bool OrientationReadable(const std::vector<uint8_t>& exif) {
  Exiv2Session session;
  const std::optional<Exiv2::Exifdatum> tag = OrientationTag(exif);
  return !tag || tag->count() > 0;
}

int DisplayOrientation(const ImageInfo& image) {
  Exiv2Session session;
  if (const int exif = ExifOrientation(image.exif)) return exif;
  try {
    if (const int xmp = XmpOrientation(image.metadata.xmp)) return xmp;
  } catch (const Exiv2::AnyError&) {
  }
  return image.metadata.orientation >= 1 && image.metadata.orientation <= 8
             ? image.metadata.orientation
             : 1;
}

std::vector<uint8_t> ExifForOutput(const std::vector<uint8_t>& exif,
                                   int32_t width, int32_t height, bool upright) {
  const std::vector<uint8_t> data = WithoutExifHeader(exif);
  if (data.empty()) return {};
  Exiv2Session session;
  try {
    Exiv2::ExifData decoded;
    const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(
        decoded, data.data(), static_cast<uint32_t>(data.size()));
    bool changed = upright && UpdateIfPresent(decoded, "Exif.Image.Orientation", 1);
    // The thumbnail shows the stored pixels: once they are turned it would
    // be sideways beside them, and it goes.
    if (upright && HasThumbnail(decoded)) {
      Exiv2::ExifThumb(decoded).erase();
      changed = true;
    }
    changed |= UpdateIfPresent(decoded, "Exif.Photo.PixelXDimension",
                               static_cast<uint32_t>(width));
    changed |= UpdateIfPresent(decoded, "Exif.Photo.PixelYDimension",
                               static_cast<uint32_t>(height));
    if (!changed) return exif;
    std::vector<uint8_t> inPlace = data;
    Exiv2::Blob blob;
    const Exiv2::WriteMethod method = Exiv2::ExifParser::encode(
        blob, inPlace.data(), static_cast<uint32_t>(inPlace.size()), order,
        decoded);
    if (method == Exiv2::wmNonIntrusive) {
      return WithExifHeader(inPlace.data(), inPlace.size());
    }
    return WithExifHeader(blob.data(), blob.size());
  } catch (const Exiv2::AnyError&) {
    // Unreadable: as it was, unless it must not claim the old orientation.
    return upright ? std::vector<uint8_t>() : exif;
  }
}

std::string XmpForOutput(const std::string& xmp, int32_t width, int32_t height,
                         bool upright) {
  if (xmp.empty()) return xmp;
  Exiv2Session session;
  try {
    Exiv2::XmpData decoded;
    if (Exiv2::XmpParser::decode(decoded, xmp) != 0) {
      return upright && xmp.find("Orientation") != std::string::npos
                 ? std::string()
                 : xmp;
    }
    bool changed = upright && UpdateIfPresent(decoded, "Xmp.tiff.Orientation", 1);
    changed |= UpdateIfPresent(decoded, "Xmp.exif.PixelXDimension",
                               static_cast<uint32_t>(width));
    changed |= UpdateIfPresent(decoded, "Xmp.exif.PixelYDimension",
                               static_cast<uint32_t>(height));
    changed |= UpdateIfPresent(decoded, "Xmp.tiff.ImageWidth",
                               static_cast<uint32_t>(width));
    changed |= UpdateIfPresent(decoded, "Xmp.tiff.ImageLength",
                               static_cast<uint32_t>(height));
    if (!changed) return xmp;
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, decoded) != 0) return std::string();
    return packet;
  } catch (const Exiv2::AnyError&) {
    return upright ? std::string() : xmp;
  }
}

namespace {

std::vector<uint8_t> ExifOfTiffImage(Exiv2::Image::AutoPtr file) {
  if (file.get() == nullptr) return {};
  file->readMetadata();
  Exiv2::ExifData data = file->exifData();
  // What is left after the file's own tags is the picture's Exif data;
  // orientation and resolution come along apart from it (Metadata).
  for (const char* key : kTiffLayoutTags) EraseKey(data, key);
  for (const char* key : kTiffWrittenTags) EraseKey(data, key);
  if (data.empty()) return {};
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, data);
  return blob.empty() ? std::vector<uint8_t>() : WithExifHeader(blob.data(), blob.size());
}

}  // namespace

std::vector<uint8_t> ExifOfTiff(const uint8_t* tiff, size_t size) {
  Exiv2Session session;
  try {
    return ExifOfTiffImage(Exiv2::ImageFactory::open(tiff, static_cast<long>(size)));
  } catch (const Exiv2::AnyError&) {
    return {};
  }
}

std::vector<uint8_t> ExifOfTiffFile(const std::string& path) {
  Exiv2Session session;
  try {
    return ExifOfTiffImage(Exiv2::ImageFactory::open(path));
  } catch (const Exiv2::AnyError&) {
    return {};
  }
}

std::vector<uint8_t> TiffWithExif(const std::vector<uint8_t>& tiff,
                                  const std::vector<uint8_t>& exif,
                                  const std::string& name) {
  const std::vector<uint8_t> data = WithoutExifHeader(exif);
  if (data.empty()) return tiff;
  Exiv2Session session;
  try {
    Exiv2::ExifData tags;
    Exiv2::ExifParser::decode(tags, data.data(), static_cast<uint32_t>(data.size()));
    for (const char* key : kTiffLayoutTags) EraseKey(tags, key);
    for (const char* key : kTiffWrittenTags) EraseKey(tags, key);
    // Exif's thumbnail directory has no place in a TIFF's first directory.
    Exiv2::ExifThumb(tags).erase();
    if (tags.empty()) return tiff;
    Exiv2::Image::AutoPtr file = Exiv2::ImageFactory::open(
        tiff.data(), static_cast<long>(tiff.size()));
    file->readMetadata();
    // The XMP packet goes back byte for byte, not as Exiv2 would write it.
    file->writeXmpFromPacket(true);
    for (const Exiv2::Exifdatum& tag : tags) file->exifData().add(tag);
    file->writeMetadata();
    Exiv2::BasicIo& io = file->io();
    io.open();
    std::vector<uint8_t> out(io.size());
    io.seek(0, Exiv2::BasicIo::beg);
    const long got = io.read(out.data(), static_cast<long>(out.size()));
    io.close();
    if (got != static_cast<long>(out.size())) throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
    return out;
  } catch (const Exiv2::AnyError&) {
    // Exiv2's own text says nothing the user can act on.
    throw ImageError(name + ": cannot write the Exif data into the TIFF file; give --strip to "
                     "leave it out", ImageProblem::kOutput);
  }
}

#pragma GCC diagnostic pop

}  // namespace velbrook::imageio
