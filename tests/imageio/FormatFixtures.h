// Files for the format tests, made with libpng and libjpeg directly so the
// fixtures do not depend on the code under test: PNGs of every colour type
// and depth, JPEGs in grayscale and CMYK, ICC profiles, and marker surgery.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Image.h"

using Bytes = std::vector<uint8_t>;

// A deterministic RGB image with every sample value in use.
velbrook::imageio::Image PatternImage(int32_t width, int32_t height);

// A smooth RGB gradient: JPEG reproduces it closely.
velbrook::imageio::Image GradientImage(int32_t width, int32_t height);

// A PNG from raw rows as libpng takes them for the colour type and depth.
struct PngShape {
  uint32_t width = 1;
  uint32_t height = 1;
  int colorType = 2;  // PNG_COLOR_TYPE_RGB
  int bitDepth = 8;
  bool interlaced = false;
  Bytes rows;          // height rows, packed as the depth says
  Bytes palette;       // RGB triples, for palette images
  Bytes transparency;  // tRNS contents; empty for none
  Bytes iccProfile;
};
Bytes MakePng(const PngShape& shape);

// A JPEG of `components` 1 (grayscale), 3 (RGB, stored as YCbCr, its
// chroma halved both ways unless `fullChroma`) or 4 (CMYK) from
// interleaved samples, baseline or in libjpeg's standard progression of
// scans.
Bytes MakeJpeg(int32_t width, int32_t height, int components,
               const Bytes& samples, int quality, bool progressive = false,
               bool fullChroma = false);

// The samples of a JPEG as libjpeg decodes it from memory, with its
// defaults (gray stays gray, the rest comes out RGB).
Bytes DecodeWithLibjpeg(const Bytes& jpeg);

// A well-formed display profile of `length` bytes (at least 132) for data
// in `colourSpace` ("RGB " or "GRAY"): a valid header, no tags, and a filler
// pattern after them.
Bytes MakeIccProfile(size_t length, const char* colourSpace = "RGB ");

// A real RGB profile made by lcms2, that every library reading profiles
// takes: Adobe RGB (1998)'s primaries with a gamma of 2.2.
Bytes MakeWideRgbProfile();

// A profile as one APP2 payload: the "ICC_PROFILE" header, chunk 1 of 1.
Bytes IccMarkerPayload(const Bytes& profile);

// A JPEG marker segment (0xFF, code, length, payload) placed right after
// the start-of-image marker.
Bytes InsertMarker(const Bytes& jpeg, uint8_t code, const Bytes& payload);

// The payloads of every marker segment with `code` before the first scan.
std::vector<Bytes> MarkerPayloads(const Bytes& jpeg, uint8_t code);

// The codes of the markers before the first scan, in order.
std::vector<uint8_t> MarkerCodes(const Bytes& jpeg);

// Replaces the big-endian width and height of a PNG's IHDR and mends its
// checksum, so the file declares a size its data does not have.
Bytes WithPngSize(Bytes png, uint32_t width, uint32_t height);

// The parts one after the other.
Bytes Join(const std::vector<Bytes>& parts);

// A chunk placed right after a PNG's IHDR, with its checksum.
Bytes InsertPngChunk(const Bytes& png, const char* type, const Bytes& data);

// The data of every chunk of `type`, in file order.
std::vector<Bytes> PngChunks(const Bytes& png, const char* type);

// The PNG with the checksum of the middle one of its IDAT chunks broken:
// the rows before that chunk decode, the rest cannot.
Bytes WithBrokenMiddleIdat(Bytes png);

// A chunk placed right before a PNG's IEND, after the pixels.
Bytes AppendPngChunk(const Bytes& png, const char* type, const Bytes& data);

// The luminance quantisation table of a JPEG, as libjpeg reads it.
std::vector<uint16_t> LuminanceTable(const Bytes& jpeg);

// A TIFF written by libtiff from raw samples as its own interface takes
// them: interleaved for contiguous planes, plane after plane for separate
// ones; 16-bit samples in the machine's byte order.
struct TiffShape {
  uint32_t width = 1;
  uint32_t height = 1;
  uint16_t samples = 3;
  uint16_t bits = 8;
  uint16_t photometric = 2;   // PHOTOMETRIC_RGB
  uint16_t planar = 1;        // PLANARCONFIG_CONTIG
  uint16_t compression = 1;   // COMPRESSION_NONE
  uint16_t sampleFormat = 1;  // SAMPLEFORMAT_UINT
  uint16_t extra = 0;         // EXTRASAMPLE_ kind of one extra sample, or 0
  uint32_t tile = 0;          // tile side (a multiple of 16), 0 for strips
  uint32_t rowsPerStrip = 1;
  uint16_t orientation = 0;   // 0: no tag
  uint16_t pages = 1;         // further pages repeat the first
  Bytes data;                 // the samples as laid out above
  std::vector<uint16_t> colormap;  // red, then green, then blue entries
};
Bytes MakeTiff(const TiffShape& shape);

// A WebP encoded by libwebp from RGB or RGBA samples.
Bytes MakeWebp(const velbrook::imageio::Image& image, bool lossless, float quality = 90);

// libjxl's lossless recompression of a JPEG file: its coefficients and
// markers kept, so that libjxl can rebuild the JPEG byte for byte.
Bytes RecompressedJpeg(const Bytes& jpeg);

// The read end of a pipe that a thread fills with `bytes` in pieces of 7
// bytes, as a slow producer would. The destructor closes the read end
// first, so the writer ends whether or not the reader took them all.
class Pipe {
 public:
  explicit Pipe(Bytes bytes);
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int fd() const { return read_; }

 private:
  Bytes bytes_;
  int read_ = -1;
  std::thread writer_;
};

// A HEIF file whose every 'ispe' box (the primary image's size, and its
// tiles' in a grid) claims width x height.
Bytes WithClaimedHeifSize(Bytes file, uint32_t width, uint32_t height);
