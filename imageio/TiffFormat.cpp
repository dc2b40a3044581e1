// TIFF decoding and encoding through libtiff, over memory.
//
// libtiff reports errors through a handler and a failing return value;
// ours keeps the first message for the one line the user sees. It never
// jumps, so C++ objects may live across the calls.
#include "TiffFormat.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "Messages.h"
#include "MetadataEdit.h"
#include "SampleMath.h"

namespace {

// The largest strip or tile we decode at once, whatever the file declares:
// no honest TIFF needs more for the sizes we take.
constexpr uint64_t kMaxUnitBytes = uint64_t{1} << 28;
// Colour, alpha and a few extra samples; files with more are not images
// a resize is for.
constexpr uint16_t kMaxSamples = 16;

struct MemoryFile {
  const uint8_t* input = nullptr;  // reading: the file's bytes
  size_t inputSize = 0;
  std::vector<uint8_t>* output = nullptr;  // writing: the encoded file
  uint64_t at = 0;
  std::string message;  // libtiff's first error

  uint64_t Length() const { return output ? output->size() : inputSize; }
};

MemoryFile& FileOf(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryFile& file = FileOf(handle);
  if (file.input == nullptr || size < 0) return 0;
  const uint64_t available = file.at < file.inputSize ? file.inputSize - file.at : 0;
  const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(size), available);
  std::memcpy(buffer, file.input + file.at, count);
  file.at += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryFile& file = FileOf(handle);
  if (file.output == nullptr || size < 0) return -1;
  const uint64_t end = file.at + static_cast<uint64_t>(size);
  try {
    if (end > file.output->size()) file.output->resize(end);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  std::memcpy(file.output->data() + file.at, buffer, static_cast<size_t>(size));
  file.at = end;
  return size;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& file = FileOf(handle);
  if (whence == SEEK_CUR) {
    file.at += offset;
  } else if (whence == SEEK_END) {
    file.at = file.Length() + offset;
  } else {
    file.at = offset;
  }
  return file.at;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return FileOf(handle).Length(); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* data, const char*, const char* format, va_list args) {
  MemoryFile& file = *static_cast<MemoryFile*>(data);
  if (file.message.empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    file.message = text;
  }
  return 1;
}

// Warnings (an unknown tag, a deprecated field) leave the pixels intact.
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffClose {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;

TiffPtr OpenMemory(MemoryFile& file, const std::string& name, const char* mode) {
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) throw std::bad_alloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &file);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxUnitBytes));
  return TiffPtr(TIFFClientOpenExt(name.c_str(), mode, &file, ReadProc, WriteProc, SeekProc,
                                   CloseProc, SizeProc, MapProc, UnmapProc, options.get()));
}

ImageError Corrupt(const std::string& name, const MemoryFile& file) {
  return FileError(ImageProblem::kDamaged, name, "TIFF",
                   file.message.empty() ? std::string("no image data") : file.message);
}

// What the first directory says about the pixels.
struct Layout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t samples = 1;  // per pixel in the file
  uint16_t bits = 1;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  uint16_t compression = COMPRESSION_NONE;
  bool alpha = false;       // the first extra sample is alpha
  bool associated = false;  // ... and premultiplied
  bool tiled = false;

  int32_t ColourSamples() const {
    return photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_YCBCR ? 3 : 1;
  }
  bool Gray() const {
    return photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  }
};

Layout ReadLayout(TIFF* tiff) {
  Layout layout;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &layout.sampleFormat);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &layout.compression);
  if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric) == 0) {
    layout.photometric = layout.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) != 0 &&
      extraCount > 0 && extraTypes != nullptr) {
    layout.alpha = extraTypes[0] == EXTRASAMPLE_ASSOCALPHA ||
                   extraTypes[0] == EXTRASAMPLE_UNASSALPHA;
    layout.associated = extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  layout.tiled = TIFFIsTiled(tiff) != 0;
  return layout;
}

void RefuseUnsupported(const std::string& name, const Layout& layout) {
  if (layout.photometric == PHOTOMETRIC_SEPARATED) {
    throw ImageError(name + ": the image is CMYK; velbrook has no colour management to "
                            "turn it into RGB, convert it first",
                     ImageProblem::kUnsupported);
  }
  if (layout.samples < 1 || layout.samples > kMaxSamples) {
    throw ImageError(name + ": unsupported TIFF layout (" + std::to_string(layout.samples) +
                     " samples per pixel)",
                     ImageProblem::kUnsupported);
  }
  if (layout.sampleFormat != SAMPLEFORMAT_UINT) {
    throw ImageError(name + ": the image has floating-point or signed samples; "
                            "convert it to 8 or 16 bits per sample first",
                     ImageProblem::kUnsupported);
  }
}

// Read sample by sample into 8-bit interleaved samples, or through
// libtiff's RGBA conversion.
bool ReadsDirectly(TIFF* tiff, Layout& layout) {
  if (layout.photometric == PHOTOMETRIC_YCBCR && layout.compression == COMPRESSION_JPEG &&
      layout.bits == 8 && layout.samples == 3) {
    // libjpeg converts to RGB as it decodes.
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    return true;
  }
  const bool known = layout.Gray() || layout.photometric == PHOTOMETRIC_RGB ||
                     (layout.photometric == PHOTOMETRIC_PALETTE && layout.bits == 8);
  return known && (layout.bits == 8 || layout.bits == 16) &&
         layout.samples >= layout.ColourSamples() + (layout.alpha ? 1 : 0);
}

// Every sample of the image, 8 bits each, interleaved in file order.
class SampleGrid {
 public:
  SampleGrid(const Layout& layout)
      : layout_(layout),
        samples_(static_cast<size_t>(layout.width) * layout.height * layout.samples) {}

  // `rows` x `columns` pixels of one strip or tile at (x, y): `unitSamples`
  // samples each from sample `first`, rows `rowBytes` apart.
  void Store(const uint8_t* unit, size_t rowBytes, uint32_t x, uint32_t y, uint32_t columns,
             uint32_t rows, uint16_t first, uint16_t unitSamples) {
    const size_t bytes = layout_.bits / 8;
    for (uint32_t r = 0; r < rows; ++r) {
      const uint8_t* from = unit + r * rowBytes;
      uint8_t* to = samples_.data() +
                    (static_cast<size_t>(y + r) * layout_.width + x) * layout_.samples + first;
      for (uint32_t c = 0; c < columns; ++c) {
        for (uint16_t s = 0; s < unitSamples; ++s) {
          const uint8_t* sample = from + (static_cast<size_t>(c) * unitSamples + s) * bytes;
          to[static_cast<size_t>(c) * layout_.samples + s] = bytes == 1 ? *sample : Narrow(sample);
        }
      }
    }
  }

  const std::vector<uint8_t>& samples() const { return samples_; }

 private:
  // libtiff hands 16-bit samples over in the machine's byte order.
  static uint8_t Narrow(const uint8_t* sample) {
    uint16_t value = 0;
    std::memcpy(&value, sample, sizeof value);
    return velbrook::ReduceSample16(value);
  }

  const Layout& layout_;
  std::vector<uint8_t> samples_;
};

std::vector<uint8_t> UnitBuffer(uint64_t size, const std::string& name, const MemoryFile& file) {
  if (size == 0 || size > kMaxUnitBytes) throw Corrupt(name, file);
  return std::vector<uint8_t>(static_cast<size_t>(size));
}

void ReadTiles(TIFF* tiff, const Layout& layout, SampleGrid& grid, const std::string& name,
               const MemoryFile& file) {
  uint32_t tileWidth = 0;
  uint32_t tileHeight = 0;
  TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
  TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
  if (tileWidth == 0 || tileHeight == 0) throw Corrupt(name, file);
  const bool planes = layout.planar == PLANARCONFIG_SEPARATE;
  const uint16_t unitSamples = planes ? 1 : layout.samples;
  std::vector<uint8_t> tile = UnitBuffer(TIFFTileSize64(tiff), name, file);
  const size_t rowBytes = static_cast<size_t>(TIFFTileRowSize64(tiff));
  if (rowBytes * tileHeight > tile.size()) throw Corrupt(name, file);
  for (uint16_t plane = 0; plane < (planes ? layout.samples : 1); ++plane) {
    for (uint32_t y = 0; y < layout.height; y += tileHeight) {
      for (uint32_t x = 0; x < layout.width; x += tileWidth) {
        if (TIFFReadTile(tiff, tile.data(), x, y, 0, plane) < 0) throw Corrupt(name, file);
        grid.Store(tile.data(), rowBytes, x, y, std::min(tileWidth, layout.width - x),
                   std::min(tileHeight, layout.height - y), plane, unitSamples);
      }
    }
  }
}

void ReadStrips(TIFF* tiff, const Layout& layout, SampleGrid& grid, const std::string& name,
                const MemoryFile& file) {
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::max<uint32_t>(1, std::min(rowsPerStrip, layout.height));
  const bool planes = layout.planar == PLANARCONFIG_SEPARATE;
  const uint16_t unitSamples = planes ? 1 : layout.samples;
  const uint32_t stripsPerPlane = (layout.height - 1) / rowsPerStrip + 1;
  const size_t rowBytes = static_cast<size_t>(TIFFScanlineSize64(tiff));
  std::vector<uint8_t> strip = UnitBuffer(uint64_t{rowBytes} * rowsPerStrip, name, file);
  for (uint16_t plane = 0; plane < (planes ? layout.samples : 1); ++plane) {
    for (uint32_t s = 0; s < stripsPerPlane; ++s) {
      const uint32_t top = s * rowsPerStrip;
      const uint32_t rows = std::min(rowsPerStrip, layout.height - top);
      const tmsize_t wanted = static_cast<tmsize_t>(rowBytes * rows);
      const uint32_t index = plane * stripsPerPlane + s;
      if (index >= TIFFNumberOfStrips(tiff) ||
          TIFFReadEncodedStrip(tiff, index, strip.data(), wanted) < wanted) {
        throw Corrupt(name, file);
      }
      grid.Store(strip.data(), rowBytes, 0, top, layout.width, rows, plane, unitSamples);
    }
  }
}

uint8_t Undivided(uint8_t colour, uint8_t alpha) {
  if (alpha == 0) return 0;
  return static_cast<uint8_t>(std::min(255u, (colour * 255u + alpha / 2u) / alpha));
}

// The grid's samples as the image's: palette entries looked up, white-is-
// zero gray turned round, associated alpha divided out, other extra
// samples left behind.
void FillPixels(TIFF* tiff, const Layout& layout, const std::vector<uint8_t>& samples,
                Image& image, const std::string& name, const MemoryFile& file) {
  const bool palette = layout.photometric == PHOTOMETRIC_PALETTE;
  uint16_t* red = nullptr;
  uint16_t* green = nullptr;
  uint16_t* blue = nullptr;
  if (palette && TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 0) {
    throw Corrupt(name, file);
  }
  const int32_t colour = palette ? 3 : layout.ColourSamples();
  image.channels = colour + (layout.alpha ? 1 : 0);
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  image.pixels.resize(count * static_cast<size_t>(image.channels));
  const size_t alphaAt = static_cast<size_t>(layout.ColourSamples());
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* in = samples.data() + i * layout.samples;
    uint8_t* out = image.pixels.data() + i * static_cast<size_t>(image.channels);
    if (palette) {
      out[0] = velbrook::ReduceSample16(red[in[0]]);
      out[1] = velbrook::ReduceSample16(green[in[0]]);
      out[2] = velbrook::ReduceSample16(blue[in[0]]);
    } else {
      for (int32_t c = 0; c < colour; ++c) out[c] = in[c];
      if (layout.photometric == PHOTOMETRIC_MINISWHITE) out[0] = static_cast<uint8_t>(255 - in[0]);
    }
    if (!layout.alpha) continue;
    const uint8_t alpha = in[alphaAt];
    out[colour] = alpha;
    if (layout.associated) {
      for (int32_t c = 0; c < colour; ++c) out[c] = Undivided(out[c], alpha);
    }
  }
}

// libtiff's own conversion, for layouts read no other way; its rows come
// in stored order when asked for the file's own orientation.
void ReadThroughRgba(TIFF* tiff, const Layout& layout, Image& image, const std::string& name,
                     const MemoryFile& file) {
  char why[1024] = "";
  if (TIFFRGBAImageOK(tiff, why) == 0) {
    throw ImageError(name + ": unsupported TIFF layout (" + Printable(why) + ")",
                     ImageProblem::kUnsupported);
  }
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  std::vector<uint32_t> raster(count);
  if (TIFFReadRGBAImageOriented(tiff, layout.width, layout.height, raster.data(), orientation,
                                0) == 0) {
    throw Corrupt(name, file);
  }
  image.channels = layout.Gray() ? 1 : 3;
  image.pixels.resize(count * static_cast<size_t>(image.channels));
  for (size_t i = 0; i < count; ++i) {
    const uint32_t pixel = raster[i];
    uint8_t* out = image.pixels.data() + i * static_cast<size_t>(image.channels);
    out[0] = static_cast<uint8_t>(TIFFGetR(pixel));
    if (image.channels == 1) continue;
    out[1] = static_cast<uint8_t>(TIFFGetG(pixel));
    out[2] = static_cast<uint8_t>(TIFFGetB(pixel));
  }
}

template <typename Count>
std::vector<uint8_t> BlockTag(TIFF* tiff, ttag_t tag) {
  Count count = 0;
  void* data = nullptr;
  if (TIFFGetField(tiff, tag, &count, &data) == 0 || data == nullptr) return {};
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  return {bytes, bytes + count};
}

void ReadMetadata(TIFF* tiff, Image& image) {
  image.iccProfile = BlockTag<uint32_t>(tiff, TIFFTAG_ICCPROFILE);
  const std::vector<uint8_t> xmp = BlockTag<uint32_t>(tiff, TIFFTAG_XMLPACKET);
  image.metadata.xmp.assign(xmp.begin(), xmp.end());
  image.metadata.iptc = BlockTag<uint32_t>(tiff, TIFFTAG_RICHTIFFIPTC);
  float x = 0;
  float y = 0;
  uint16_t unit = RESUNIT_INCH;
  if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) != 0 &&
      TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) != 0) {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    image.metadata.resolution = {x, y,
                                 unit == RESUNIT_CENTIMETER ? ResolutionUnit::kCentimetre
                                 : unit == RESUNIT_INCH     ? ResolutionUnit::kInch
                                                            : ResolutionUnit::kNone};
  }
  uint16_t orientation = 0;
  if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation) != 0) {
    image.metadata.orientation = orientation;
  }
}

}  // namespace

bool LooksLikeTiff(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 4) return false;
  const bool intel = bytes[0] == 'I' && bytes[1] == 'I' && bytes[3] == 0 &&
                     (bytes[2] == 42 || bytes[2] == 43);
  const bool motorola = bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 &&
                        (bytes[3] == 42 || bytes[3] == 43);
  return intel || motorola;
}

Image DecodeTiff(const std::vector<uint8_t>& bytes, const std::string& name,
                 const SizeCheck& check) {
  MemoryFile file;
  file.input = bytes.data();
  file.inputSize = bytes.size();
  TiffPtr tiff = OpenMemory(file, name, "rm");
  if (!tiff) throw Corrupt(name, file);
  Layout layout = ReadLayout(tiff.get());
  RefuseUnsupported(name, layout);
  CheckDeclaredSize(name, layout.width, layout.height, check);

  Image image;
  image.width = static_cast<int32_t>(layout.width);
  image.height = static_cast<int32_t>(layout.height);
  image.fileBitDepth = layout.bits;
  ReadMetadata(tiff.get(), image);
  if (ReadsDirectly(tiff.get(), layout)) {
    SampleGrid grid(layout);
    if (layout.tiled) {
      ReadTiles(tiff.get(), layout, grid, name, file);
    } else {
      ReadStrips(tiff.get(), layout, grid, name, file);
    }
    FillPixels(tiff.get(), layout, grid.samples(), image, name, file);
  } else {
    ReadThroughRgba(tiff.get(), layout, image, name, file);
  }
  image.pages = static_cast<int32_t>(
      std::min<uint64_t>(TIFFNumberOfDirectories(tiff.get()),
                         static_cast<uint64_t>(std::numeric_limits<int32_t>::max())));
  image.exif = ExifOfTiff(bytes);
  return image;
}

namespace {

void SetMetadata(TIFF* tiff, const Image& image) {
  if (!image.iccProfile.empty()) {
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(image.iccProfile.size()),
                 image.iccProfile.data());
  }
  const Metadata& metadata = image.metadata;
  if (!metadata.xmp.empty()) {
    TIFFSetField(tiff, TIFFTAG_XMLPACKET, static_cast<uint32_t>(metadata.xmp.size()),
                 metadata.xmp.data());
  }
  if (!metadata.iptc.empty()) {
    TIFFSetField(tiff, TIFFTAG_RICHTIFFIPTC, static_cast<uint32_t>(metadata.iptc.size()),
                 metadata.iptc.data());
  }
  if (metadata.resolution.Known()) {
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(metadata.resolution.x));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(metadata.resolution.y));
    const uint16_t unit = metadata.resolution.unit == ResolutionUnit::kInch ? RESUNIT_INCH
                          : metadata.resolution.unit == ResolutionUnit::kCentimetre
                              ? RESUNIT_CENTIMETER
                              : RESUNIT_NONE;
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, unit);
  }
}

bool WriteAll(TIFF* tiff, const Image& image) {
  const bool gray = image.channels <= 2;
  const bool alpha = image.channels == 2 || image.channels == 4;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(image.channels));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t{8});
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  const int orientation = image.metadata.orientation;
  TIFFSetField(tiff, TIFFTAG_ORIENTATION,
               static_cast<uint16_t>(orientation >= 1 && orientation <= 8 ? orientation : 1));
  if (alpha) {
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t{1}, extra);
  }
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
  SetMetadata(tiff, image);
  // The predictor works in the row it is given: each row goes in a copy.
  const size_t rowBytes = static_cast<size_t>(image.width) * static_cast<size_t>(image.channels);
  std::vector<uint8_t> row(rowBytes);
  for (int32_t y = 0; y < image.height; ++y) {
    std::copy_n(image.pixels.data() + static_cast<size_t>(y) * rowBytes, rowBytes, row.data());
    if (TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) != 1) return false;
  }
  return TIFFFlush(tiff) == 1;
}

}  // namespace

std::vector<uint8_t> EncodeTiff(const Image& image, const std::string& name) {
  if (image.channels < 1 || image.channels > 4 || image.width < 1 || image.height < 1 ||
      image.pixels.size() != static_cast<size_t>(image.width) *
                                 static_cast<size_t>(image.height) *
                                 static_cast<size_t>(image.channels)) {
    throw ImageError(name + ": the image to write has no consistent size");
  }
  std::vector<uint8_t> encoded;
  MemoryFile file;
  file.output = &encoded;
  // Classic TIFF addresses 4 GiB; larger images (a 32767-pixel square of
  // RGBA, compressing badly) need BigTIFF's 64-bit offsets.
  const bool big = image.pixels.size() > (uint64_t{1} << 31);
  {
    TiffPtr tiff = OpenMemory(file, name, big ? "w8" : "w");
    if (!tiff || !WriteAll(tiff.get(), image)) {
      throw ImageError(name + ": cannot encode TIFF (" + file.message + ")", ImageProblem::kOutput);
    }
  }
  return TiffWithExif(encoded, image.exif, name);
}
