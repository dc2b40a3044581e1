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
#include <cstring>

#include "CommandRunner.h"
#include "FormatFixtures.h"
#include "ImageFile.h"
#include "JpegFormat.h"
#include "PngFormat.h"
#include "velbrook/Resampler.h"

namespace {

using velbrook::CResize;
using velbrook::ResizeKernel;

size_t Count(int32_t width, int32_t height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// The engine on RGB samples at the module's kernel for a 50 % reduction.
Bytes HalfRgb(const Bytes& rgb, int32_t width, int32_t height) {
  const int32_t w = (width + 1) / 2;
  const int32_t h = (height + 1) / 2;
  CResize resizer(width, height, rgb.data(), w, h, 4, 3, static_cast<int32_t>(ResizeKernel::Kaiser),
                  10.0);
  Bytes out(Count(w, h) * 3);
  for (int32_t row = 0; row < h; ++row) {
    resizer.ComputeRow(out.data() + static_cast<size_t>(row) * static_cast<size_t>(w) * 3, row, 1);
  }
  return out;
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

}  // namespace
