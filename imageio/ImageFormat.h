// The image file formats as data: one record per format says what it is
// called, which extensions name it, how its first bytes are told, its reader
// and writer, the options its writer takes and what it can hold. Everything
// that lists or chooses formats (the help, the messages, --format, the
// Python module) reads the table, so a format is added by writing its
// record (one file beside its codec) and listing it in FormatTable.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "ImageSize.h"
#include "PngPixelData.h"
#include "RowSink.h"
#include "RowSource.h"

namespace velbrook::imageio {

// The formats' names in code; the record of each is FormatOf(format).
enum class ImageFormat { kPng, kJpeg, kWebp, kTiff, kPpm, kPam, kBmp, kGif, kHeic, kAvif, kJxl };

// The default of --quality.
constexpr int kDefaultQuality = 92;

struct WriteOptions {
  int quality = kDefaultQuality;  // 1..100, for the writers that take it
  bool lossless = false;          // for the writers that take it
  bool palette = false;           // PNG: indexed (the input's palette, or one made)
  PngChoices png{};               // PNG: compression, filter, threads
  bool dither = false;            // a palette made: error diffusion
};

struct AnimationHeader;
class FrameSource;
class FrameSink;

// What a format can hold, as velbrook reads and writes it.
struct FormatHolds {
  bool gray = false;         // one colour sample a pixel, kept as one
  bool alpha = false;
  bool sixteenBits = false;  // read as 16 bits a sample (then rounded to 8)
  bool palette = false;      // read from a palette, written with --palette
  bool icc = false;
  bool exif = false;
  bool xmp = false;
  bool iptc = false;
  bool comment = false;
  bool resolution = false;
  bool pages = false;        // pages or frames beyond the first (left out)
};

// The options of the writer beside the image.
struct FormatOptions {
  bool quality = false;   // --quality: a lossy writer (WebP unless --lossless)
  bool lossless = false;  // --lossless
  bool palette = false;   // --palette
  bool compression = false;  // --compression and --filter
  bool dither = false;       // --dither
};

struct FormatRecord {
  ImageFormat format;
  const char* name;     // as messages say it: "PNG"
  const char* keyword;  // as --format takes it (any case): "png"
  // Extensions, without the dot, that name the format (any case); the
  // first is the one written for --format.
  std::vector<const char*> extensions;
  // True when the first bytes (up to kSignatureBytes of them) are this
  // format's signature.
  bool (*recognises)(const uint8_t* start, size_t size);
  // The reader for `input`, whose first bytes were recognised, with its
  // header read and checked against `check`.
  std::unique_ptr<RowSource> (*openReader)(ByteSource& input, const SizeCheck& check);
  // The writer of an image of `info` into `output`; `path` names it in
  // messages.
  std::unique_ptr<RowSink> (*openWriter)(const ImageInfo& info, ByteSink& output,
                                         const std::string& path, const WriteOptions& options);
  FormatOptions options;
  FormatHolds holds;
  // False for a format velbrook reads only: no keyword or extension
  // chooses it for output, and openWriter is null.
  bool writes = true;
  // For a format read as an animation: its frames (Animation.h's
  // OpenFrameSource says what the arguments are). Null for the others.
  std::unique_ptr<FrameSource> (*openFrames)(ByteSource& input, const SizeCheck& check,
                                             int64_t pixelLimit) = nullptr;
  // For a format written as an animation: its writer. Null for the others.
  std::unique_ptr<FrameSink> (*openFrameWriter)(const AnimationHeader& header, ByteSink& output,
                                                const std::string& path,
                                                const WriteOptions& options) = nullptr;
};

// The bytes every signature is told from (WebP's: "RIFF", a length, "WEBP";
// BMP's: its file header and the size of the header after it).
constexpr size_t kSignatureBytes = 18;

// Every format, in the order lists name them.
const std::vector<const FormatRecord*>& ImageFormats();

const FormatRecord& FormatOf(ImageFormat format);

// "PNG", "JPEG", "WebP", "TIFF", "PPM", "PAM".
const char* FormatName(ImageFormat format);

// A written format's keyword or one of its extensions (any case), as
// --format takes them.
std::optional<ImageFormat> ParseImageFormat(const std::string& name);

// The written format an output path's extension names, or nothing.
std::optional<ImageFormat> FormatFromExtension(const std::string& path);

// What the contents begin with, or nothing for none of the formats.
std::optional<ImageFormat> FormatFromContents(const uint8_t* bytes, size_t size);
std::optional<ImageFormat> FormatFromContents(const std::vector<uint8_t>& bytes);

// The lists the messages and the help give, in table order: the names of
// every format read, "PNG, JPEG, WebP, ..."; the keywords and extensions
// of the formats written, "png, jpeg, webp, ..."; ".png, .jpg, .webp, ..."
// (each format's first extension).
std::string FormatNameList();
std::string FormatKeywordList();
std::string FormatExtensionList();

// The formats whose writer takes `option`: "JPEG, WebP and AVIF".
std::string FormatNamesTaking(bool FormatOptions::*option);
// The formats that hold `what`: "PNG, WebP, TIFF or PAM" for alpha.
std::string FormatNamesHolding(bool FormatHolds::*what);

}  // namespace velbrook::imageio
