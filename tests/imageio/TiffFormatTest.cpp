// TIFF decoding of the layouts writers produce, made by libtiff itself:
// strips and tiles, interleaved and separate planes, the common
// compressions, gray, palette, alpha (associated alpha divided out) and
// 16-bit samples; refusals; the first page of several; metadata; and our
// own files read back.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <cstring>

#include "FormatFixtures.h"
#include "TiffFormat.h"

using namespace velbrook::imageio;

namespace {

// One row of the decoding table: `shape` is what MakeTiff is given, `channels` and `pixels` are
// what DecodeTiff must return. The two sides can differ: the palette case stores one sample a
// pixel and decodes to three channels.
struct Layout {
  const char* what;
  TiffShape shape;
  int32_t channels;
  Bytes pixels;  // as decoded
};

// A 20 x 18 RGB pattern: more than one 16-pixel tile each way.
constexpr uint32_t kWidth = 20;
constexpr uint32_t kHeight = 18;

// Moves sample s of pixel i from i * samples + s to s * count + i, so all of one channel comes
// before the next. For the 360 RGB pixels used here, the green of pixel 0 goes from index 1 to
// index 360. The input must hold whole pixels, since the bytes of a partial one would be left as
// zeros.
Bytes Planes(const Bytes& interleaved, size_t samples) {
  Bytes planes(interleaved.size());
  const size_t count = interleaved.size() / samples;
  for (size_t i = 0; i < count; ++i) {
    for (size_t s = 0; s < samples; ++s) planes[s * count + i] = interleaved[i * samples + s];
  }
  return planes;
}

// Widens to values that only a rounding decoder maps back: 200 becomes 51399, and 51399 / 257 is
// 199.996, which a plain integer division would turn into 199. Zero is kept apart because 0 * 257
// - 1 would wrap to 65535, full scale.
Bytes SixteenBits(const Bytes& samples) {
  Bytes wide;
  for (uint8_t v : samples) {
    // v * 257 rounds back to v; one less too (v * 257 - 1 > (v - 0.5) * 257).
    const uint16_t value = static_cast<uint16_t>(v == 0 ? 0 : v * 257 - 1);
    uint8_t bytes[2];
    // Copied in the host's byte order, the order in which libtiff's encoding calls take 16-bit
    // samples.
    std::memcpy(bytes, &value, 2);
    wide.insert(wide.end(), bytes, bytes + 2);
  }
  return wide;
}

// Each shape starts as a copy of an earlier one and inherits whatever it does not set, so a change
// to `base`, `planes` or `black` reaches the cases built from it. The first entry must stay a
// plain RGB file, because other tests take it as Layouts()[0].
std::vector<Layout> Layouts() {
  const Bytes rgb = PatternImage(kWidth, kHeight).pixels;
  TiffShape base;
  base.width = kWidth;
  base.height = kHeight;
  base.data = rgb;
  std::vector<Layout> layouts;
  layouts.push_back({"RGB in one-row strips", base, 3, rgb});
  TiffShape lzw = base;
  lzw.compression = COMPRESSION_LZW;
  // 18 rows do not divide by 7: the strips hold 7, 7 and 4 rows, so the short last strip is read
  // too.
  lzw.rowsPerStrip = 7;
  layouts.push_back({"LZW strips of 7 rows", lzw, 3, rgb});
  TiffShape tiles = base;
  tiles.compression = COMPRESSION_ADOBE_DEFLATE;
  // 20 x 18 pixels need 2 x 2 tiles, of which the right ones carry 4 image columns and the lower
  // ones 2 image rows. The padding beyond them must not show up in the decoded pixels.
  tiles.tile = 16;
  layouts.push_back({"Deflate tiles", tiles, 3, rgb});
  TiffShape planes = base;
  planes.planar = PLANARCONFIG_SEPARATE;
  planes.compression = COMPRESSION_PACKBITS;
  // Only the stored data is regrouped; the expected pixels stay interleaved, so the decoder has to
  // weave the planes together.
  planes.data = Planes(rgb, 3);
  layouts.push_back({"PackBits planes", planes, 3, rgb});
  TiffShape tiledPlanes = planes;
  tiledPlanes.tile = 16;
  layouts.push_back({"tiled planes", tiledPlanes, 3, rgb});
  TiffShape deep = base;
  deep.bits = 16;
  deep.data = SixteenBits(rgb);
  layouts.push_back({"16-bit RGB", deep, 3, rgb});

  // Simply the first 360 bytes of the RGB pattern taken as gray values, not a conversion of its
  // colours.
  const Bytes gray(rgb.begin(), rgb.begin() + kWidth * kHeight);
  TiffShape black = base;
  black.samples = 1;
  black.photometric = PHOTOMETRIC_MINISBLACK;
  black.data = gray;
  layouts.push_back({"gray", black, 1, gray});
  TiffShape white = black;
  white.photometric = PHOTOMETRIC_MINISWHITE;
  // The file keeps the bytes of `gray`; the expectation is what flips, as a stored 0 means white
  // here and must be read as 255.
  Bytes inverted = gray;
  for (uint8_t& v : inverted) v = static_cast<uint8_t>(255 - v);
  layouts.push_back({"white is zero", white, 1, inverted});

  // Gray and alpha, unassociated: as stored.
  Bytes grayAlpha;
  for (size_t i = 0; i < gray.size(); ++i) {
    // The alpha wraps at 256 (pixel 37 gets 259 - 256 = 3), so gray values sit beside low and high
    // alphas, and any scaling by alpha would change them.
    grayAlpha.insert(grayAlpha.end(), {gray[i], static_cast<uint8_t>(i * 7)});
  }
  TiffShape ga = black;
  ga.samples = 2;
  ga.extra = EXTRASAMPLE_UNASSALPHA;
  ga.data = grayAlpha;
  layouts.push_back({"gray and alpha", ga, 2, grayAlpha});

  // Associated alpha: colour stored times alpha, divided out on reading
  // (200 at alpha 128 is stored as 100; 100 * 255 / 128 = 199.2).
  TiffShape premultiplied = base;
  premultiplied.width = 2;
  premultiplied.height = 1;
  premultiplied.samples = 4;
  premultiplied.extra = EXTRASAMPLE_ASSOCALPHA;
  // The second pixel has alpha 0, where there is nothing to divide by: its stored 9s must come out
  // as 0. In the first, 50 * 255 / 128 = 99.6 rounds up to 100.
  premultiplied.data = {100, 50, 0, 128, 9, 9, 9, 0};
  layouts.push_back({"associated alpha", premultiplied, 4, {199, 100, 0, 128, 0, 0, 0, 0}});

  TiffShape palette = base;
  palette.width = 3;
  palette.height = 1;
  palette.samples = 1;
  palette.photometric = PHOTOMETRIC_PALETTE;
  palette.data = {2, 0, 1};
  // The map is three runs of 256 entries, red, then green, then blue, each entry 16 bits wide. The
  // indices 2, 0, 1 therefore read as a green, a blue and a red pixel.
  palette.colormap.assign(3 * 256, 0);
  palette.colormap[1] = 65535;              // red of entry 1
  palette.colormap[256 + 2] = 0x8080;       // green of entry 2: 128
  palette.colormap[512 + 0] = 0x807F;       // blue of entry 0: 128 too
  layouts.push_back({"palette", palette, 3, {0, 128, 0, 0, 0, 128, 255, 0, 0}});

  // One bit per sample goes through libtiff's RGBA conversion.
  TiffShape bilevel = base;
  bilevel.width = 10;
  bilevel.height = 1;
  bilevel.samples = 1;
  bilevel.bits = 1;
  bilevel.photometric = PHOTOMETRIC_MINISBLACK;
  // Bits are taken from the most significant down: the first byte gives eight pixels, the top two
  // bits of the second give the last two, and its other six bits are padding.
  bilevel.data = {0b10110000, 0b01000000};
  layouts.push_back({"bilevel", bilevel, 1, {255, 0, 255, 255, 0, 0, 0, 0, 0, 255}});
  return layouts;
}

TEST(TiffFormat, ReadsTheLayoutsWritersProduce) {
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.what);
    const Image decoded = DecodeTiff(MakeTiff(layout.shape), "in.tif");
    EXPECT_EQ(decoded.width, static_cast<int32_t>(layout.shape.width));
    EXPECT_EQ(decoded.height, static_cast<int32_t>(layout.shape.height));
    EXPECT_EQ(decoded.channels, layout.channels);
    EXPECT_EQ(decoded.pixels, layout.pixels);
    // This is the depth stored in the file, 16 or 1 for some layouts, although the pixels always
    // come back as one byte a sample.
    EXPECT_EQ(decoded.fileBitDepth, layout.shape.bits);
    EXPECT_EQ(decoded.pages, 1);
  }
}

// JPEG is lossy, so each sample may be off by up to 12; the smooth gradient keeps the coding error
// small. The sizes are asserted first because the loop indexes both arrays by the same i.
TEST(TiffFormat, ReadsJpegCompressedYcbcrAsRgb) {
  TiffShape shape;
  shape.width = 32;
  shape.height = 16;
  shape.compression = COMPRESSION_JPEG;
  shape.photometric = PHOTOMETRIC_YCBCR;
  shape.rowsPerStrip = 16;
  shape.data = GradientImage(32, 16).pixels;
  const Image decoded = DecodeTiff(MakeTiff(shape), "in.tif");
  ASSERT_EQ(decoded.channels, 3);
  ASSERT_EQ(decoded.pixels.size(), shape.data.size());
  for (size_t i = 0; i < shape.data.size(); ++i) {
    ASSERT_NEAR(decoded.pixels[i], shape.data[i], 12) << i;
  }
}

TEST(TiffFormat, RefusesWhatItCannotMakeRgbOf) {
  TiffShape inks;  // two inks: no CMYK
  inks.samples = 2;
  inks.photometric = PHOTOMETRIC_SEPARATED;
  inks.data = {1, 2};
  TiffShape floats;
  floats.samples = 1;
  floats.bits = 32;
  floats.photometric = PHOTOMETRIC_MINISBLACK;
  floats.sampleFormat = SAMPLEFORMAT_IEEEFP;
  floats.data = {0, 0, 128, 63};
  const std::pair<TiffShape, const char*> refusals[] = {
      {inks, "in.tif: the image is separated into inks other than CMYK"},
      {floats, "in.tif: the image has floating-point or signed samples"},
  };
  for (const auto& [shape, says] : refusals) {
    try {
      DecodeTiff(MakeTiff(shape), "in.tif");
      ADD_FAILURE() << says;
    } catch (const ImageError& e) {
      // rfind from position 0 can match only at the start, so the message must begin with `says`
      // but may go on after it.
      EXPECT_EQ(std::string(e.what()).rfind(says, 0), 0u) << e.what();
    }
  }
  // For a file cut in half only the error's type is fixed, not its words.
  Bytes cut = MakeTiff(Layouts()[0].shape);
  cut.resize(cut.size() / 2);
  EXPECT_THROW(DecodeTiff(cut, "in.tif"), ImageError);
}

TEST(TiffFormat, ReadsTheFirstPageAndCountsThem) {
  TiffShape shape = Layouts()[0].shape;
  shape.pages = 3;
  const Image decoded = DecodeTiff(MakeTiff(shape), "in.tif");
  EXPECT_EQ(decoded.pages, 3);
  // Equal pixels also mean that the other pages' rows are not appended to the first page's.
  EXPECT_EQ(decoded.pixels, shape.data);
}

TEST(TiffFormat, WritesEveryChannelLayoutAndItsMetadata) {
  for (int32_t channels = 1; channels <= 4; ++channels) {
    SCOPED_TRACE(channels);
    Image image;
    image.width = 21;
    image.height = 13;
    image.channels = channels;
    // The pattern is made four times as tall as needed: 21 * 52 * 3 = 3276 bytes cover even four
    // channels (21 * 13 * 4 = 1092), so the resize below only trims and never fills with zeros.
    image.pixels = PatternImage(21, 13 * 4).pixels;
    image.pixels.resize(21 * 13 * static_cast<size_t>(channels));
    // The profile's colour space has to suit the channels, with gray plus alpha still counting as
    // gray. ICC signatures have four characters, hence the blank after RGB.
    image.iccProfile = MakeIccProfile(400, channels <= 2 ? "GRAY" : "RGB ");
    image.metadata.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    image.metadata.iptc = {0x1C, 0x02, 0x78, 0x00, 0x03, 'c', 'a', 't'};
    // The two resolutions differ so that swapping x and y would be noticed.
    image.metadata.resolution = {300, 200, ResolutionUnit::kInch};
    // Orientation 6 asks a viewer for a quarter turn. The pixels must still compare equal below,
    // so the value is carried along and the rows are not turned.
    image.metadata.orientation = 6;
    const Bytes file = EncodeTiff(image, "out.tif");
    ASSERT_TRUE(LooksLikeTiff(file));
    const Image back = DecodeTiff(file, "out.tif");
    EXPECT_EQ(back.channels, channels);
    EXPECT_EQ(back.pixels, image.pixels);
    EXPECT_EQ(back.iccProfile, image.iccProfile);
    EXPECT_EQ(back.metadata.xmp, image.metadata.xmp);
    EXPECT_EQ(back.metadata.iptc, image.metadata.iptc);
    EXPECT_EQ(back.metadata.resolution.x, 300);
    EXPECT_EQ(back.metadata.resolution.y, 200);
    EXPECT_EQ(back.metadata.resolution.unit, ResolutionUnit::kInch);
    EXPECT_EQ(back.metadata.orientation, 6);
  }
}

}  // namespace
