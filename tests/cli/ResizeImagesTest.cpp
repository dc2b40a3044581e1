// `velbrook resize` with images as they come, through the real module:
// alpha (opaque, premultiplied beside the colour, flattened) in every
// format that has it, gray kept gray, 16-bit samples rounded with a note,
// each Exif orientation turned upright, metadata kept or stripped per
// output format, palettes kept when asked. Expected pixels come from the
// engine with the module's kernel for the size (radius 4, beta 10 at 50 %
// and normal sharpness), computed here.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CommandRunner.h"
#include "FormatFixtures.h"
#include "ImageFile.h"
#include "JpegFormat.h"
#include "PngFormat.h"
#include "velbrook/CResize.h"

using namespace velbrook::imageio;

namespace {

using velbrook::CResize;
using velbrook::ResizeKernel;

size_t Count(int32_t width, int32_t height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// The engine on RGB samples at the module's kernel for a reduction at
// normal sharpness.
Bytes Reduced(const Bytes& rgb, int32_t width, int32_t height, int32_t w, int32_t h) {
  CResize resizer(width, height, rgb.data(), w, h, 4, 3, static_cast<int32_t>(ResizeKernel::Kaiser),
                  10.0);
  Bytes out(Count(w, h) * 3);
  for (int32_t row = 0; row < h; ++row) {
    resizer.ComputeRow(out.data() + static_cast<size_t>(row) * static_cast<size_t>(w) * 3, row, 1);
  }
  return out;
}

Bytes HalfRgb(const Bytes& rgb, int32_t width, int32_t height) {
  return Reduced(rgb, width, height, (width + 1) / 2, (height + 1) / 2);
}

// One plane through the engine as R = G = B, and back.
Bytes HalfPlane(const Bytes& plane, int32_t width, int32_t height) {
  Bytes rgb;
  for (uint8_t v : plane) rgb.insert(rgb.end(), {v, v, v});
  const Bytes out = HalfRgb(rgb, width, height);
  Bytes half;
  for (size_t i = 0; i < out.size(); i += 3) half.push_back(out[i]);
  return half;
}

Bytes Channel(const Bytes& pixels, size_t channels, size_t which) {
  Bytes plane;
  for (size_t i = which; i < pixels.size(); i += channels) plane.push_back(pixels[i]);
  return plane;
}

// RGBA samples without their alpha.
Bytes ColourOf(const Bytes& rgba) {
  Bytes rgb;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  }
  return rgb;
}

class ResizeImages : public CommandTest {
 protected:
  Outcome Resize(const std::string& in, const std::string& out,
                 std::vector<std::string> options = {}) const {
    std::vector<std::string> words = {"resize", Path(in), Path(out)};
    if (std::find(options.begin(), options.end(), "--width") == options.end()) {
      words.insert(words.end(), {"--scale", "50"});
    }
    words.insert(words.end(), options.begin(), options.end());
    return Run(words);
  }
};

// Each format that holds RGBA, as its own writer makes it.
struct AlphaFormat {
  const char* extension;
  std::vector<std::string> options;  // for writing it
  Bytes (*make)(const Image& rgba);
};

Bytes PngOf(const Image& image) {
  PngShape shape;
  shape.width = static_cast<uint32_t>(image.width);
  shape.height = static_cast<uint32_t>(image.height);
  shape.colorType = image.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  shape.rows = image.pixels;
  return MakePng(shape);
}

Bytes WebpOf(const Image& image) { return MakeWebp(image, true); }

Bytes TiffOf(const Image& image) {
  TiffShape shape;
  shape.width = static_cast<uint32_t>(image.width);
  shape.height = static_cast<uint32_t>(image.height);
  shape.samples = static_cast<uint16_t>(image.channels);
  shape.extra = image.channels == 4 ? EXTRASAMPLE_UNASSALPHA : 0;
  shape.compression = COMPRESSION_LZW;
  shape.tile = 16;
  shape.data = image.pixels;
  return MakeTiff(shape);
}

Bytes PamOf(const Image& image) {
  const std::string header = "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " +
                             std::to_string(image.height) + "\nDEPTH 4\nMAXVAL 255\nENDHDR\n";
  return Join({Bytes(header.begin(), header.end()), image.pixels});
}

const AlphaFormat kAlphaFormats[] = {
    {"png", {}, PngOf}, {"webp", {"--lossless"}, WebpOf}, {"tif", {}, TiffOf}, {"pam", {}, PamOf}};

// Red on the left, white on the right; with `opaque` false the red is
// fully transparent, so any red in the result's edge is bleeding.
Image RedNextToWhite(int32_t width, int32_t height, bool opaque) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = 4;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const bool white = x >= width / 2;
      const uint8_t other = white ? 255 : 0;
      image.pixels.insert(image.pixels.end(),
                          {255, other, other, static_cast<uint8_t>(opaque || white ? 255 : 0)});
    }
  }
  return image;
}

TEST_F(ResizeImages, AlphaInEveryFormatThatHasIt) {
  const int32_t w = 24;
  const int32_t h = 16;
  for (const AlphaFormat& format : kAlphaFormats) {
    SCOPED_TRACE(format.extension);
    const std::string in = std::string("in.") + format.extension;
    const std::string out = std::string("out.") + format.extension;

    // Opaque alpha is dropped: the module's RGB result, as RGB.
    const Image opaque = RedNextToWhite(w, h, true);
    WriteBytes(Path(in), format.make(opaque));
    Outcome outcome = Resize(in, out, format.options);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    Image written = ReadImageFile(Path(out));
    EXPECT_EQ(written.channels, 3);
    EXPECT_EQ(written.pixels, HalfRgb(ColourOf(opaque.pixels), w, h));

    // Transparent: premultiplied, the red lends nothing to the white.
    const Image clear = RedNextToWhite(w, h, false);
    WriteBytes(Path(in), format.make(clear));
    outcome = Resize(in, out, format.options);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    written = ReadImageFile(Path(out));
    ASSERT_EQ(written.channels, 4);
    const Bytes alpha = HalfPlane(Channel(clear.pixels, 4, 3), w, h);
    EXPECT_EQ(Channel(written.pixels, 4, 3), alpha);
    size_t edge = 0;
    for (size_t i = 0; i < alpha.size(); ++i) {
      if (alpha[i] == 0) continue;
      edge += alpha[i] < 255;
      ASSERT_EQ(Bytes(written.pixels.begin() + static_cast<std::ptrdiff_t>(4 * i),
                      written.pixels.begin() + static_cast<std::ptrdiff_t>(4 * i + 3)),
                (Bytes{255, 255, 255}))
          << i;
    }
    EXPECT_GT(edge, 0u);

    // Flattened onto a background: the module's result on the composite,
    // round((c a + b (255 - a)) / 255) with b = #204080.
    std::vector<std::string> flatten = format.options;
    flatten.insert(flatten.end(), {"--background", "#204080"});
    outcome = Resize(in, out, flatten);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    Bytes flat;
    const uint8_t background[3] = {0x20, 0x40, 0x80};
    for (size_t i = 0; i < clear.pixels.size(); i += 4) {
      for (size_t c = 0; c < 3; ++c) {
        const unsigned a = clear.pixels[i + 3];
        flat.push_back(static_cast<uint8_t>(
            (clear.pixels[i + c] * a + background[c] * (255 - a) + 127) / 255));
      }
    }
    written = ReadImageFile(Path(out));
    EXPECT_EQ(written.channels, 3);
    EXPECT_EQ(written.pixels, HalfRgb(flat, w, h));
  }
}

Bytes GrayPamOf(const Bytes& gray, int32_t width, int32_t height) {
  const std::string header = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " +
                             std::to_string(height) +
                             "\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n";
  return Join({Bytes(header.begin(), header.end()), gray});
}

// Gray in, gray out, equal to one channel of the module's RGB result on
// R = G = B (JPEG: of the decoded input, encoded as the command does).
TEST_F(ResizeImages, GrayStaysGray) {
  const int32_t w = 30;
  const int32_t h = 20;
  const Bytes gray = Channel(PatternImage(w, h).pixels, 3, 1);
  PngShape png;
  png.width = w;
  png.height = h;
  png.colorType = PNG_COLOR_TYPE_GRAY;
  png.rows = gray;
  TiffShape tiff;
  tiff.width = w;
  tiff.height = h;
  tiff.samples = 1;
  tiff.photometric = PHOTOMETRIC_MINISBLACK;
  tiff.data = gray;
  const std::pair<const char*, Bytes> inputs[] = {
      {"png", MakePng(png)},
      {"tif", MakeTiff(tiff)},
      {"pam", GrayPamOf(gray, w, h)},
      {"jpg", MakeJpeg(w, h, 1, gray, 90)},
  };
  for (const auto& [extension, file] : inputs) {
    SCOPED_TRACE(extension);
    const std::string in = std::string("in.") + extension;
    const std::string out = std::string("out.") + extension;
    WriteBytes(Path(in), file);
    const Image decoded = ReadImageFile(Path(in));
    ASSERT_EQ(decoded.channels, 1);
    ASSERT_EQ(Resize(in, out).exitCode, 0);
    Image expected;
    expected.width = w / 2;
    expected.height = h / 2;
    expected.channels = 1;
    expected.pixels = HalfPlane(decoded.pixels, w, h);
    if (std::string(extension) == "jpg") {
      EXPECT_EQ(ReadBytes(Path(out)), EncodeJpeg(expected, kDefaultJpegQuality, "x"));
      continue;
    }
    const Image written = ReadImageFile(Path(out));
    EXPECT_EQ(written.channels, 1);
    EXPECT_EQ(written.pixels, expected.pixels);
  }
  // WebP has no gray: R = G = B, each the gray result.
  ASSERT_EQ(Resize("in.png", "out.webp", {"--lossless"}).exitCode, 0);
  const Image webp = ReadImageFile(Path("out.webp"));
  ASSERT_EQ(webp.channels, 3);
  const Bytes expected = HalfPlane(gray, w, h);
  for (size_t c = 0; c < 3; ++c) EXPECT_EQ(Channel(webp.pixels, 3, c), expected);
}

// 16-bit samples round to the nearest 8-bit value, with one line saying so.
TEST_F(ResizeImages, SixteenBitSamplesAreRoundedWithANote) {
  const int32_t w = 16;
  const int32_t h = 10;
  std::vector<uint16_t> samples(Count(w, h) * 3);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<uint16_t>((i * 2654435761u) >> 16);
  }
  Bytes rounded;
  Bytes bigEndian;
  Bytes native;
  for (uint16_t v : samples) {
    rounded.push_back(static_cast<uint8_t>((v * 255u + 32767u) / 65535u));
    bigEndian.insert(bigEndian.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    uint8_t bytes[2];
    std::memcpy(bytes, &v, 2);
    native.insert(native.end(), bytes, bytes + 2);
  }
  PngShape png;
  png.width = w;
  png.height = h;
  png.bitDepth = 16;
  png.rows = bigEndian;
  TiffShape tiff;
  tiff.width = w;
  tiff.height = h;
  tiff.bits = 16;
  tiff.data = native;
  // A PPM above maxval 255 holds two bytes a sample, high byte first.
  const std::string ppmHeader = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
  Bytes ppm(ppmHeader.begin(), ppmHeader.end());
  ppm.insert(ppm.end(), {'6', '5', '5', '3', '5', '\n'});
  ppm.insert(ppm.end(), bigEndian.begin(), bigEndian.end());
  const std::pair<const char*, Bytes> inputs[] = {{"in.png", MakePng(png)},
                                                  {"in.tif", MakeTiff(tiff)},
                                                  {"in.ppm", ppm}};
  for (const auto& [name, file] : inputs) {
    SCOPED_TRACE(name);
    WriteBytes(Path(name), file);
    const Outcome outcome = Resize(name, "out.png");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err,
              "velbrook resize: warning: " + Path(name) + ": 16 bits per sample rounded to 8\n");
    EXPECT_EQ(ReadImageFile(Path("out.png")).pixels, HalfRgb(rounded, w, h));
  }

  // The 16-bit PPM gives the very bytes of the 8-bit PPM of the rounded
  // samples.
  const std::string shallowHeader = ppmHeader + "255\n";
  Bytes shallow(shallowHeader.begin(), shallowHeader.end());
  shallow.insert(shallow.end(), rounded.begin(), rounded.end());
  WriteBytes(Path("in8.ppm"), shallow);
  ASSERT_EQ(Resize("in.ppm", "out16.ppm").exitCode, 0);
  const Outcome eight = Resize("in8.ppm", "out8.ppm");
  ASSERT_EQ(eight.exitCode, 0) << eight.err;
  EXPECT_EQ(eight.err, "");
  EXPECT_EQ(ReadBytes(Path("out16.ppm")), ReadBytes(Path("out8.ppm")));
}

// A big-endian Exif block with one tag, the orientation, as PNG's eXIf
// holds it: the value sits at bytes 18 and 19.
Bytes OrientationExif(uint8_t orientation) {
  return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation,
          0, 0, 0, 0, 0, 0};
}

// The stored pixels as shown, from the tag's elementary moves: 2 mirrors
// left to right, 4 top to bottom, 3 both; 5 transposes, 6 transposes then
// mirrors left to right (a quarter turn right), 8 transposes then mirrors
// top to bottom (a quarter turn left), 7 transposes then mirrors both ways.
Image Shown(const Image& stored, int orientation) {
  const bool transpose = orientation >= 5;
  const bool mirrorX = orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
  const bool mirrorY = orientation == 3 || orientation == 4 || orientation == 7 || orientation == 8;
  Image shown = stored;
  if (transpose) std::swap(shown.width, shown.height);
  for (int32_t y = 0; y < shown.height; ++y) {
    for (int32_t x = 0; x < shown.width; ++x) {
      int32_t sx = mirrorX ? shown.width - 1 - x : x;
      int32_t sy = mirrorY ? shown.height - 1 - y : y;
      if (transpose) std::swap(sx, sy);
      std::memcpy(&shown.pixels[Count(shown.width, y) * 3 + static_cast<size_t>(x) * 3],
                  &stored.pixels[Count(stored.width, sy) * 3 + static_cast<size_t>(sx) * 3], 3);
    }
  }
  return shown;
}

TEST_F(ResizeImages, EveryOrientationComesOutUprightAtTheShownSize) {
  const Image stored = PatternImage(12, 8);  // no two pixels alike
  for (uint8_t orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(int{orientation});
    PngShape png;
    png.width = 12;
    png.height = 8;
    png.rows = stored.pixels;
    WriteBytes(Path("in.png"), InsertPngChunk(MakePng(png), "eXIf", OrientationExif(orientation)));
    ASSERT_EQ(Resize("in.png", "out.png", {"--width", "6"}).exitCode, 0);
    const Image shown = Shown(stored, orientation);
    const int32_t height = orientation >= 5 ? 9 : 4;  // 12 x 8 shown as 8 x 12
    const Bytes written = ReadBytes(Path("out.png"));
    const Image image = DecodePng(written, "out.png");
    EXPECT_EQ(image.width, 6);
    EXPECT_EQ(image.height, height);
    EXPECT_EQ(image.pixels, Reduced(shown.pixels, shown.width, shown.height, 6, height));
    EXPECT_EQ(PngChunks(written, "eXIf"), std::vector<Bytes>{OrientationExif(1)});
  }
  // --no-rotate: the stored pixels, sized as stored, and the tag as it was.
  ASSERT_EQ(Resize("in.png", "out.png", {"--width", "6", "--no-rotate"}).exitCode, 0);
  const Bytes written = ReadBytes(Path("out.png"));
  EXPECT_EQ(DecodePng(written, "out.png").pixels, Reduced(stored.pixels, 12, 8, 6, 4));
  EXPECT_EQ(PngChunks(written, "eXIf"), std::vector<Bytes>{OrientationExif(8)});
}

// A camera's Exif block (as JPEG's APP1 holds it): orientation 1 in the
// first directory, and an Exif directory whose pixel dimensions (LONG)
// sit at bytes 48 and 60 of the data, after the six-byte header.
Bytes CameraExif(uint32_t width, uint32_t height) {
  Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,
                0, 2, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0,
                0x87, 0x69, 0, 4, 0, 0, 0, 1, 0, 0, 0, 38, 0, 0, 0, 0,
                0, 2, 0xA0, 0x02, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0,
                0xA0, 0x03, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < 4; ++i) {
    exif[6 + 48 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
    exif[6 + 60 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  return exif;
}

TEST_F(ResizeImages, MetadataGoesWhereTheOutputHasAPlace) {
  Image source = PatternImage(50, 40);
  source.iccProfile = MakeIccProfile(700);
  source.metadata.resolution = {300, 300, ResolutionUnit::kInch};
  source.metadata.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  source.metadata.iptc = {0x1C, 0x02, 0x78, 0x00, 0x03, 'c', 'a', 't'};
  source.metadata.comments = {"a comment"};
  source.exif = CameraExif(50, 40);
  WriteBytes(Path("in.jpg"), EncodeJpeg(source, 90, "in.jpg"));

  struct Places {
    const char* extension;
    bool exif, xmp, iptc, comment, resolution, profile;
  };
  const Places places[] = {
      {"jpg", true, true, true, true, true, true},
      {"png", true, true, false, true, true, true},
      {"tif", true, true, true, false, true, true},
      {"webp", true, true, false, false, false, true},
      {"pam", false, false, false, false, false, false},
  };
  const std::pair<const char*, int> modes[] = {{"", 0}, {"--strip", 1}, {"--strip-all", 2}};
  for (const Places& p : places) {
    for (const auto& [option, mode] : modes) {
      SCOPED_TRACE(std::string(p.extension) + " " + option);
      const std::string out = std::string("out.") + p.extension;
      std::vector<std::string> options;
      if (mode > 0) options.push_back(option);
      ASSERT_EQ(Resize("in.jpg", out, options).exitCode, 0);
      const Image written = ReadImageFile(Path(out));
      const bool keep = mode == 0;
      EXPECT_EQ(!written.exif.empty(), keep && p.exif);
      EXPECT_EQ(written.metadata.xmp == source.metadata.xmp, keep && p.xmp);
      EXPECT_EQ(written.metadata.iptc == source.metadata.iptc, keep && p.iptc);
      EXPECT_EQ(written.metadata.comments == source.metadata.comments, keep && p.comment);
      // PNG counts per metre: 300 per inch comes back as 118.11 per centimetre.
      const Resolution& resolution = written.metadata.resolution;
      const double perInch =
          resolution.x * (resolution.unit == ResolutionUnit::kCentimetre ? 2.54 : 1.0);
      EXPECT_EQ(std::abs(perInch - 300) < 0.01, keep && p.resolution) << perInch;
      EXPECT_EQ(written.iccProfile == source.iccProfile, mode < 2 && p.profile);
      // The Exif block is the camera's, with the new pixel dimensions.
      if (keep && p.exif && std::string(p.extension) != "tif") {
        EXPECT_EQ(written.exif, CameraExif(25, 20));
      }
    }
  }
}

TEST_F(ResizeImages, APalettePngStaysAPaletteOnlyWhenAsked) {
  PngShape shape;
  shape.width = 16;
  shape.height = 8;
  shape.colorType = PNG_COLOR_TYPE_PALETTE;
  shape.palette = {0, 0, 0, 255, 255, 255, 200, 30, 30, 30, 30, 200};
  for (uint32_t i = 0; i < 128; ++i) shape.rows.push_back(static_cast<uint8_t>((i / 3 + i / 16) % 4));
  WriteBytes(Path("in.png"), MakePng(shape));
  ASSERT_EQ(Resize("in.png", "rgb.png").exitCode, 0);
  EXPECT_EQ(ReadBytes(Path("rgb.png"))[25], PNG_COLOR_TYPE_RGB);  // IHDR's colour type
  ASSERT_EQ(Resize("in.png", "indexed.png", {"--palette"}).exitCode, 0);
  const Bytes indexed = ReadBytes(Path("indexed.png"));
  EXPECT_EQ(indexed[25], PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(PngChunks(indexed, "PLTE"), std::vector<Bytes>{shape.palette});
  // Each pixel the entry nearest to the RGB result.
  const Image rgb = ReadImageFile(Path("rgb.png"));
  const Image back = ReadImageFile(Path("indexed.png"));
  ASSERT_EQ(back.pixels.size(), rgb.pixels.size());
  for (size_t i = 0; i < rgb.pixels.size(); i += 3) {
    int best = -1;
    int bestDistance = 1 << 30;
    for (int e = 0; e < 4; ++e) {
      int distance = 0;
      for (size_t c = 0; c < 3; ++c) {
        const int d = rgb.pixels[i + c] - shape.palette[static_cast<size_t>(e) * 3 + c];
        distance += d * d;
      }
      if (distance < bestDistance) {
        bestDistance = distance;
        best = e;
      }
    }
    ASSERT_EQ(Bytes(back.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                    back.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3)),
              Bytes(shape.palette.begin() + best * 3, shape.palette.begin() + best * 3 + 3))
        << i;
  }
}

}  // namespace
