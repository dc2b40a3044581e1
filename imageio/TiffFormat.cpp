// TIFF decoding through libtiff from memory, a file or a pipe, and encoding
// into memory.
//
// libtiff reports errors through a handler and a failing return value;
// ours keeps the module of the first (told in our words, TiffReports) and
// returns 1, so that libtiff's own handlers print nothing. It never jumps,
// so C++ objects may live across the calls.
#include "TiffFormat.h"

#include "ColourManagement.h"
#include "TiffReports.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "Messages.h"
#include "MetadataEdit.h"
#include "SampleMath.h"
#include "TemporaryFile.h"

namespace velbrook::imageio {

namespace {

// The largest strip or tile we decode at once, whatever the file declares:
// no honest TIFF needs more for the sizes we take.
constexpr uint64_t kMaxUnitBytes = uint64_t{1} << 28;
// Colour, alpha and a few extra samples; files with more are not images
// a resize is for.
constexpr uint16_t kMaxSamples = 16;
// A classic TIFF addresses 4 GiB: what a pipe may bring before it is
// refused (a BigTIFF that large is read from a file).
constexpr uint64_t kMaxSpooledBytes = uint64_t{1} << 32;

// What the error handler keeps: the module of libtiff's first error, and
// that there was one.
struct TiffMessages {
  std::string module;
  bool failed = false;
};

// Writing: the encoded file, in an unnamed temporary file until it is
// complete (libtiff goes back to the header at the end).
struct TiffOutput : TiffMessages {
  int descriptor = -1;
  uint64_t at = 0;
  uint64_t size = 0;
};

// Reading: the input where it lies (SeekableInput: a pipe copied, as far
// as libtiff asks, to an unnamed temporary file, never to memory). What the
// source throws (its limit, an interruption) must not cross libtiff: it is
// kept for the caller.
class TiffInput : public TiffMessages {
 public:
  explicit TiffInput(ByteSource& source)
      : bytes_(source, "TIFF", kMaxSpooledBytes, SeekableInput::PathUse::kOpened) {}

  const Cancellation& cancellation() const { return bytes_.source().cancellation(); }

  tmsize_t Read(void* out, tmsize_t size) {
    if (size < 0) return 0;
    const uint64_t end = at + static_cast<uint64_t>(size);
    const uint64_t available = Available(end);
    const uint64_t count = at < available ? std::min<uint64_t>(end, available) - at : 0;
    if (!bytes_.ReadAt(at, out, static_cast<size_t>(count))) return 0;
    at += count;
    return static_cast<tmsize_t>(count);
  }

  uint64_t Size() { return Available(UINT64_MAX); }

  // A path Exiv2 can open for the same bytes, or empty for memory.
  std::string Path() const { return bytes_.Path(); }
  const uint8_t* memory() const { return bytes_.memory(); }

  // What the source threw while libtiff read, rethrown.
  void RethrowFailure() const {
    if (failure_) std::rethrow_exception(failure_);
  }

  uint64_t at = 0;

 private:
  // After a failure, only what was copied before it.
  uint64_t Available(uint64_t end) {
    try {
      return bytes_.Available(failure_ ? 0 : end);
    } catch (...) {
      failure_ = std::current_exception();
    }
    return bytes_.Available(0);
  }

  SeekableInput bytes_;
  std::exception_ptr failure_;
};

TiffInput& InputOf(thandle_t handle) { return *static_cast<TiffInput*>(handle); }
TiffOutput& OutputOf(thandle_t handle) { return *static_cast<TiffOutput*>(handle); }

tmsize_t ReadInput(thandle_t handle, void* buffer, tmsize_t size) {
  return InputOf(handle).Read(buffer, size);
}
tmsize_t WriteNothing(thandle_t, void*, tmsize_t) { return -1; }
toff_t SeekInput(thandle_t handle, toff_t offset, int whence) {
  TiffInput& input = InputOf(handle);
  if (whence == SEEK_CUR) {
    input.at += offset;
  } else if (whence == SEEK_END) {
    input.at = input.Size() + offset;
  } else {
    input.at = offset;
  }
  return input.at;
}
toff_t InputSize(thandle_t handle) { return InputOf(handle).Size(); }

tmsize_t ReadOutput(thandle_t handle, void* buffer, tmsize_t size) {
  TiffOutput& file = OutputOf(handle);
  if (size < 0 || file.at >= file.size) return 0;
  const size_t count = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), file.size - file.at));
  if (!ReadAt(file.descriptor, file.at, buffer, count)) return 0;
  file.at += count;
  return static_cast<tmsize_t>(count);
}
tmsize_t WriteOutput(thandle_t handle, void* buffer, tmsize_t size) {
  TiffOutput& file = OutputOf(handle);
  if (size < 0) return -1;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  for (size_t done = 0; done < static_cast<size_t>(size);) {
    const ssize_t put = pwrite(file.descriptor, bytes + done, static_cast<size_t>(size) - done,
                               static_cast<off_t>(file.at + done));
    if (put <= 0) return -1;
    done += static_cast<size_t>(put);
  }
  file.at += static_cast<uint64_t>(size);
  file.size = std::max(file.size, file.at);
  return size;
}
toff_t SeekOutput(thandle_t handle, toff_t offset, int whence) {
  TiffOutput& file = OutputOf(handle);
  if (whence == SEEK_CUR) {
    file.at += offset;
  } else if (whence == SEEK_END) {
    file.at = file.size + offset;
  } else {
    file.at = offset;
  }
  return file.at;
}
toff_t OutputSize(thandle_t handle) { return OutputOf(handle).size; }

int CloseProc(thandle_t) { return 0; }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* data, const char* module, const char*, va_list) {
  TiffMessages& messages = *static_cast<TiffMessages*>(data);
  if (!messages.failed) messages.module = module != nullptr ? module : "";
  messages.failed = true;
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

TiffPtr OpenClient(TiffMessages& messages, const std::string& name, const char* mode,
                   TIFFReadWriteProc read, TIFFReadWriteProc write, TIFFSeekProc seek,
                   TIFFSizeProc size) {
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) throw std::bad_alloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &messages);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxUnitBytes));
  return TiffPtr(TIFFClientOpenExt(name.c_str(), mode, &messages, read, write, seek, CloseProc,
                                   size, MapProc, UnmapProc, options.get()));
}

ImageError Corrupt(const std::string& name, const TiffMessages& messages) {
  return FileError(ImageProblem::kDamaged, name, "TIFF",
                   messages.failed ? TiffDamageDetail(messages.module) : "it holds no image data");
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
  uint16_t inkSet = INKSET_CMYK;

  bool Cmyk() const { return photometric == PHOTOMETRIC_SEPARATED; }
  int32_t ColourSamples() const {
    if (Cmyk()) return 4;
    return photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_YCBCR ? 3 : 1;
  }
  bool Gray() const {
    return photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  }
  bool Planes() const { return planar == PLANARCONFIG_SEPARATE; }
};

// A layout that libtiff's RGBA conversion refuses, in our words (its
// reason is libtiff's text).
ImageError UnsupportedLayout(const std::string& name, const Layout& layout) {
  return ImageError(name + ": unsupported TIFF layout (photometric interpretation " +
                        std::to_string(layout.photometric) + " with " +
                        std::to_string(layout.samples) + " samples of " +
                        std::to_string(layout.bits) + " bits a pixel)",
                    ImageProblem::kUnsupported);
}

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
  TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &layout.inkSet);
  return layout;
}

void RefuseUnsupported(const std::string& name, const Layout& layout) {
  if (layout.Cmyk() && (layout.inkSet != INKSET_CMYK || layout.samples < 4)) {
    throw ImageError(name + ": the image is separated into inks other than CMYK; "
                            "convert it to CMYK or RGB first",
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
  const bool known = layout.Gray() || layout.photometric == PHOTOMETRIC_RGB || layout.Cmyk() ||
                     (layout.photometric == PHOTOMETRIC_PALETTE && layout.bits == 8);
  return known && (layout.bits == 8 || layout.bits == 16) &&
         layout.samples >= layout.ColourSamples() + (layout.alpha ? 1 : 0);
}

// libtiff hands 16-bit samples over in the machine's byte order.
uint8_t Narrow(const uint8_t* sample) {
  uint16_t value = 0;
  std::memcpy(&value, sample, sizeof value);
  return velbrook::ReduceSample16(value);
}

uint8_t Undivided(uint8_t colour, uint8_t alpha) {
  if (alpha == 0) return 0;
  return static_cast<uint8_t>(std::min(255u, (colour * 255u + alpha / 2u) / alpha));
}

template <typename Count>
std::vector<uint8_t> BlockTag(TIFF* tiff, ttag_t tag) {
  Count count = 0;
  void* data = nullptr;
  if (TIFFGetField(tiff, tag, &count, &data) == 0 || data == nullptr) return {};
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  return {bytes, bytes + count};
}

void ReadMetadata(TIFF* tiff, ImageInfo& image) {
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

// The image read a band at a time: the strips (or the row of tiles) that
// hold the next rows, every plane of them, decoded into one band of 8-bit
// interleaved samples, or through libtiff's RGBA conversion for the other
// layouts. Memory: one band and one strip or tile, never the image.
class TiffRowSource : public RowSource {
 public:
  TiffRowSource(ByteSource& source, const SizeCheck& check)
      : name_(source.name()), input_(source) {
    tiff_ = OpenClient(input_, name_, "rm", ReadInput, WriteNothing, SeekInput, InputSize);
    input_.RethrowFailure();
    if (!tiff_) throw Corrupt(name_, input_);
    layout_ = ReadLayout(tiff_.get());
    RefuseUnsupported(name_, layout_);
    CheckDeclaredSize(name_, layout_.width, layout_.height, check);
    ImageInfo header;
    ReadMetadata(tiff_.get(), header);
    header.fileBitDepth = layout_.bits;
    direct_ = ReadsDirectly(tiff_.get(), layout_);
    if (direct_) {
      PrepareDirect(header);
    } else {
      PrepareRgba(header);
    }
    header.pages = static_cast<int32_t>(
        std::min<uint64_t>(TIFFNumberOfDirectories(tiff_.get()),
                           static_cast<uint64_t>(std::numeric_limits<int32_t>::max())));
    input_.RethrowFailure();
    header.exif = input_.memory() != nullptr ? ExifOfTiff(input_.memory(), *source.size())
                                             : ExifOfTiffFile(input_.Path());
    info_ = header;
    info_.width = static_cast<int32_t>(layout_.width);
    info_.height = static_cast<int32_t>(layout_.height);
    info_.channels = header.channels;
  }

  ~TiffRowSource() override {
    if (rgbaBegun_) TIFFRGBAImageEnd(&rgba_);
  }

 private:
  void DecodeRows(uint8_t* out, size_t stride, int32_t count) override {
    input_.cancellation().ThrowIfRequested();
    for (int32_t i = 0; i < count; ++i, out += stride) {
      const uint32_t y = static_cast<uint32_t>(nextRow() + i);
      if (y >= bandTop_ + bandRows_) ReadBand(y);
      if (direct_) {
        ConvertRow(band_.get() + static_cast<size_t>(y - bandTop_) * BandRowBytes(), out);
      } else {
        RgbaRow(raster_.get() + static_cast<size_t>(y - bandTop_) * layout_.width, out);
      }
    }
  }

  size_t BandRowBytes() const { return static_cast<size_t>(layout_.width) * layout_.samples; }

  // Strip or tile height, and the room for one strip or tile.
  void PrepareDirect(ImageInfo& header) {
    TIFF* tiff = tiff_.get();
    if (layout_.photometric == PHOTOMETRIC_PALETTE &&
        TIFFGetField(tiff, TIFFTAG_COLORMAP, &red_, &green_, &blue_) == 0) {
      throw Corrupt(name_, input_);
    }
    const int32_t colour = layout_.photometric == PHOTOMETRIC_PALETTE || layout_.Cmyk()
                               ? 3
                               : layout_.ColourSamples();
    header.channels = colour + (layout_.alpha ? 1 : 0);
    // Inks are turned into sRGB through the file's profile, which sRGB's
    // replaces.
    if (layout_.Cmyk()) {
      cmyk_ = std::make_unique<CmykToSrgb>(header.iccProfile, false, name_);
      header.iccProfile = SrgbProfile();
      inks_.resize(static_cast<size_t>(layout_.width) * 4);
      rgbOfInks_.resize(static_cast<size_t>(layout_.width) * 3);
    }
    uint64_t unitBytes = 0;
    if (layout_.tiled) {
      TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth_);
      TIFFGetField(tiff, TIFFTAG_TILELENGTH, &bandHeight_);
      if (tileWidth_ == 0 || bandHeight_ == 0) throw Corrupt(name_, input_);
      unitBytes = TIFFTileSize64(tiff);
      unitRowBytes_ = static_cast<size_t>(TIFFTileRowSize64(tiff));
    } else {
      TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &bandHeight_);
      unitRowBytes_ = static_cast<size_t>(TIFFScanlineSize64(tiff));
      stripsPerPlane_ = 0;
    }
    bandHeight_ = std::max<uint32_t>(1, std::min(bandHeight_, layout_.height));
    if (!layout_.tiled) {
      unitBytes = uint64_t{unitRowBytes_} * bandHeight_;
      stripsPerPlane_ = (layout_.height - 1) / bandHeight_ + 1;
    }
    if (unitBytes == 0 || unitBytes > kMaxUnitBytes ||
        uint64_t{unitRowBytes_} * bandHeight_ > unitBytes) {
      throw Corrupt(name_, input_);
    }
    const uint64_t bandBytes = uint64_t{BandRowBytes()} * bandHeight_;
    CheckMemoryBudget(name_, static_cast<int32_t>(layout_.width),
                      static_cast<int32_t>(layout_.height),
                      PlaneBytes(layout_.width, layout_.height,
                                 static_cast<uint64_t>(header.channels)) +
                          bandBytes + unitBytes);
    // Neither is cleared: each is written whole before it is read.
    unit_.reset(new uint8_t[static_cast<size_t>(unitBytes)]);
    band_.reset(new uint8_t[static_cast<size_t>(bandBytes)]);
  }

  // libtiff's conversion a band of rows at a time, in the file's own
  // orientation (rows in stored order); it stops at the first damage.
  void PrepareRgba(ImageInfo& header) {
    TIFF* tiff = tiff_.get();
    char why[1024] = "";
    if (TIFFRGBAImageOK(tiff, why) == 0) throw UnsupportedLayout(name_, layout_);
    header.channels = layout_.Gray() ? 1 : 3;
    if (layout_.tiled) {
      TIFFGetField(tiff, TIFFTAG_TILELENGTH, &bandHeight_);
    } else {
      TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &bandHeight_);
    }
    bandHeight_ = std::max<uint32_t>(1, std::min(bandHeight_, layout_.height));
    const uint64_t bandBytes = PlaneBytes(layout_.width, bandHeight_, sizeof(uint32_t));
    CheckMemoryBudget(name_, static_cast<int32_t>(layout_.width),
                      static_cast<int32_t>(layout_.height),
                      PlaneBytes(layout_.width, layout_.height,
                                 static_cast<uint64_t>(header.channels)) +
                          bandBytes + static_cast<uint64_t>(TIFFStripSize64(tiff)));
    if (TIFFRGBAImageBegin(&rgba_, tiff, 1, why) == 0) throw UnsupportedLayout(name_, layout_);
    rgbaBegun_ = true;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    rgba_.req_orientation = orientation;
    raster_.reset(new uint32_t[static_cast<size_t>(bandBytes / sizeof(uint32_t))]);
  }

  void ReadBand(uint32_t top) {
    input_.cancellation().ThrowIfRequested();
    bandTop_ = top - top % bandHeight_;
    bandRows_ = std::min(bandHeight_, layout_.height - bandTop_);
    bool read = true;
    if (!direct_) {
      rgba_.row_offset = static_cast<int>(bandTop_);
      rgba_.col_offset = 0;
      read = TIFFRGBAImageGet(&rgba_, raster_.get(), layout_.width, bandRows_) != 0;
    } else {
      const uint16_t planes = layout_.Planes() ? layout_.samples : 1;
      for (uint16_t plane = 0; plane < planes && read; ++plane) {
        read = layout_.tiled ? ReadTileRow(plane) : ReadStrip(plane);
      }
    }
    input_.RethrowFailure();
    if (!read) throw Corrupt(name_, input_);
  }

  bool ReadStrip(uint16_t plane) {
    const uint32_t index = plane * stripsPerPlane_ + bandTop_ / bandHeight_;
    const tmsize_t wanted = static_cast<tmsize_t>(unitRowBytes_ * bandRows_);
    if (index >= TIFFNumberOfStrips(tiff_.get()) ||
        TIFFReadEncodedStrip(tiff_.get(), index, unit_.get(), wanted) < wanted) {
      return false;
    }
    Store(0, layout_.width, plane);
    return true;
  }

  bool ReadTileRow(uint16_t plane) {
    for (uint32_t x = 0; x < layout_.width; x += tileWidth_) {
      if (TIFFReadTile(tiff_.get(), unit_.get(), x, bandTop_, 0, plane) < 0) return false;
      Store(x, std::min(tileWidth_, layout_.width - x), plane);
    }
    return true;
  }

  // The strip or tile just read, `columns` pixels wide from column `x`:
  // its samples (one plane's, or all) into the band, narrowed to 8 bits.
  void Store(uint32_t x, uint32_t columns, uint16_t plane) {
    const uint16_t unitSamples = layout_.Planes() ? 1 : layout_.samples;
    const size_t bytes = layout_.bits / 8;
    for (uint32_t r = 0; r < bandRows_; ++r) {
      const uint8_t* from = unit_.get() + r * unitRowBytes_;
      uint8_t* to = band_.get() + r * BandRowBytes() +
                    static_cast<size_t>(x) * layout_.samples + plane;
      for (uint32_t c = 0; c < columns; ++c) {
        for (uint16_t s = 0; s < unitSamples; ++s) {
          const uint8_t* sample = from + (static_cast<size_t>(c) * unitSamples + s) * bytes;
          to[static_cast<size_t>(c) * layout_.samples + s] = bytes == 1 ? *sample : Narrow(sample);
        }
      }
    }
  }

  // The row's inks as sRGB.
  void ConvertInks(const uint8_t* samples) {
    for (uint32_t i = 0; i < layout_.width; ++i) {
      std::copy_n(samples + static_cast<size_t>(i) * layout_.samples, 4, &inks_[4 * static_cast<size_t>(i)]);
    }
    cmyk_->Convert(inks_.data(), rgbOfInks_.data(), layout_.width);
  }

  // One row of the band's samples as the image's: palette entries looked
  // up, white-is-zero gray turned round, inks made RGB, associated alpha
  // divided out, other extra samples left behind.
  void ConvertRow(const uint8_t* samples, uint8_t* out) {
    const bool palette = layout_.photometric == PHOTOMETRIC_PALETTE;
    const int32_t colour = palette || cmyk_ ? 3 : layout_.ColourSamples();
    const size_t alphaAt = static_cast<size_t>(layout_.ColourSamples());
    if (cmyk_) ConvertInks(samples);
    for (uint32_t i = 0; i < layout_.width; ++i, out += info_.channels) {
      const uint8_t* in = samples + static_cast<size_t>(i) * layout_.samples;
      if (cmyk_) {
        std::copy_n(&rgbOfInks_[3 * static_cast<size_t>(i)], 3, out);
      } else if (palette) {
        out[0] = velbrook::ReduceSample16(red_[in[0]]);
        out[1] = velbrook::ReduceSample16(green_[in[0]]);
        out[2] = velbrook::ReduceSample16(blue_[in[0]]);
      } else {
        for (int32_t c = 0; c < colour; ++c) out[c] = in[c];
        if (layout_.photometric == PHOTOMETRIC_MINISWHITE) out[0] = static_cast<uint8_t>(255 - in[0]);
      }
      if (!layout_.alpha) continue;
      const uint8_t alpha = in[alphaAt];
      out[colour] = alpha;
      if (layout_.associated) {
        for (int32_t c = 0; c < colour; ++c) out[c] = Undivided(out[c], alpha);
      }
    }
  }

  void RgbaRow(const uint32_t* pixels, uint8_t* out) const {
    for (uint32_t i = 0; i < layout_.width; ++i, out += info_.channels) {
      out[0] = static_cast<uint8_t>(TIFFGetR(pixels[i]));
      if (info_.channels == 1) continue;
      out[1] = static_cast<uint8_t>(TIFFGetG(pixels[i]));
      out[2] = static_cast<uint8_t>(TIFFGetB(pixels[i]));
    }
  }

  const std::string name_;
  TiffInput input_;  // before tiff_, which reads from it until it closes
  TiffPtr tiff_;
  Layout layout_;
  bool direct_ = true;
  uint16_t* red_ = nullptr;  // a palette's colour map, inside libtiff
  uint16_t* green_ = nullptr;
  uint16_t* blue_ = nullptr;
  uint32_t tileWidth_ = 0;
  uint32_t bandHeight_ = 0;  // rows per strip, or the tiles' height
  uint32_t stripsPerPlane_ = 0;
  size_t unitRowBytes_ = 0;
  uint32_t bandTop_ = 0;
  uint32_t bandRows_ = 0;  // none read yet
  std::unique_ptr<uint8_t[]> unit_;  // one strip or tile as libtiff decodes it
  std::unique_ptr<uint8_t[]> band_;  // the band's samples, 8 bits, interleaved
  TIFFRGBAImage rgba_{};
  bool rgbaBegun_ = false;
  std::unique_ptr<uint32_t[]> raster_;  // the band through the RGBA conversion
  std::unique_ptr<CmykToSrgb> cmyk_;    // for CMYK: its inks into sRGB
  std::vector<uint8_t> inks_;           // one row's, 4 a pixel
  std::vector<uint8_t> rgbOfInks_;      // the same row in sRGB
};

}  // namespace

bool LooksLikeTiff(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 4) return false;
  const bool intel = bytes[0] == 'I' && bytes[1] == 'I' && bytes[3] == 0 &&
                     (bytes[2] == 42 || bytes[2] == 43);
  const bool motorola = bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 &&
                        (bytes[3] == 42 || bytes[3] == 43);
  return intel || motorola;
}

std::unique_ptr<RowSource> OpenTiffSource(ByteSource& input, const SizeCheck& check) {
  return std::make_unique<TiffRowSource>(input, check);
}

Image DecodeTiff(const std::vector<uint8_t>& bytes, const std::string& name,
                 const SizeCheck& check) {
  ByteSource input(bytes.data(), bytes.size(), name);
  return ReadWholeImage(*OpenTiffSource(input, check));
}

namespace {

void SetMetadata(TIFF* tiff, const ImageInfo& image) {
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

void SetFields(TIFF* tiff, const ImageInfo& image) {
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
}

// Pieces in which the finished file is sent on.
constexpr size_t kSendStep = size_t{1} << 18;

// The rows go to libtiff as they come, strip by strip into an unnamed
// temporary file; the finished file (with the Exif tags added, which
// rewrites its directories) is then sent to the output. Memory: a row, a
// strip, never the image.
class TiffRowSink : public RowSink {
 public:
  TiffRowSink(const ImageInfo& info, ByteSink& output, std::string name)
      : RowSink(info), output_(output), name_(std::move(name)), row_(info.RowBytes()) {
    std::string folder;
    file_.descriptor = UnnamedFile(folder);
    if (file_.descriptor < 0) {
      throw ImageError(name_ + ": cannot make a temporary file in " + folder +
                           " to write the TIFF in (" + std::strerror(errno) + ")",
                       ImageProblem::kOutput);
    }
    // Classic TIFF addresses 4 GiB; larger images (a 32767-pixel square of
    // RGBA, compressing badly) need BigTIFF's 64-bit offsets.
    const bool big = info.RowBytes() * static_cast<uint64_t>(info.height) > (uint64_t{1} << 31);
    tiff_ = OpenClient(file_, name_, big ? "w8" : "w", ReadOutput, WriteOutput, SeekOutput,
                       OutputSize);
    if (!tiff_) Fail();
    SetFields(tiff_.get(), info_);
  }
  ~TiffRowSink() override {
    tiff_.reset();
    if (file_.descriptor >= 0) close(file_.descriptor);
  }

 private:
  void EncodeRows(const uint8_t* rows, size_t stride, int32_t count) override {
    for (int32_t i = 0; i < count; ++i, rows += stride) {
      output_.cancellation().ThrowIfRequested();
      // The predictor works in the row it is given: each row goes in a copy.
      std::copy_n(rows, row_.size(), row_.data());
      if (TIFFWriteScanline(tiff_.get(), row_.data(), static_cast<uint32_t>(nextRow() + i), 0) !=
          1) {
        Fail();
      }
    }
  }

  void EncodeEnd() override {
    if (TIFFFlush(tiff_.get()) != 1) Fail();
    tiff_.reset();
    if (file_.failed) Fail();
    if (WithoutExifHeader(info_.exif).empty()) {
      Send();
      return;
    }
    std::vector<uint8_t> encoded(static_cast<size_t>(file_.size));
    if (!ReadAt(file_.descriptor, 0, encoded.data(), encoded.size())) Fail();
    const std::vector<uint8_t> bytes = TiffWithExif(encoded, info_.exif, name_);
    output_.Write(bytes.data(), bytes.size());
  }

  void Send() {
    std::vector<uint8_t> piece(kSendStep);
    for (uint64_t at = 0; at < file_.size;) {
      const size_t count = static_cast<size_t>(std::min<uint64_t>(piece.size(), file_.size - at));
      if (!ReadAt(file_.descriptor, at, piece.data(), count)) Fail();
      output_.Write(piece.data(), count);
      at += count;
    }
  }

  [[noreturn]] void Fail() const {
    output_.cancellation().ThrowIfRequested();
    throw FileError(ImageProblem::kOutput, name_, "TIFF",
                    file_.failed ? "the encoder stopped" : std::strerror(errno));
  }

  ByteSink& output_;
  const std::string name_;
  TiffOutput file_;     // before tiff_, which writes into it until it closes
  TiffPtr tiff_;
  std::vector<uint8_t> row_;
};

}  // namespace

std::unique_ptr<RowSink> OpenTiffSink(const ImageInfo& info, ByteSink& output,
                                      const std::string& name) {
  if (info.channels < 1 || info.channels > 4 || info.width < 1 || info.height < 1 ||
      info.bitDepth != 8) {
    throw ImageError(name + ": the image to write has no consistent size");
  }
  return std::make_unique<TiffRowSink>(info, output, name);
}

std::vector<uint8_t> EncodeTiff(const Image& image, const std::string& name) {
  VectorSink output;
  const std::unique_ptr<RowSink> sink = OpenTiffSink(image, output, name);
  WriteWholeImage(image, *sink);
  sink->Finish();
  return std::move(output.bytes);
}

}  // namespace velbrook::imageio
