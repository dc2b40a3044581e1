// `velbrook resize` with the formats beyond PNG, JPEG, WebP, TIFF and PNM,
// and with colour conversion, through the real module: each input's pixels,
// as its format (and its profile) defines them, come out exactly as the
// module renders those pixels from any other input, and each output holds
// the module's result.
#include <gtest/gtest.h>
#include <lcms2.h>

#include "BmpFixtures.h"
#include "CommandRunner.h"
#include "ModuleReference.h"
#include "FormatFixtures.h"
#include "GifFixtures.h"
#include "HeifFormat.h"
#include "HeifFixtures.h"
#include "JxlFormat.h"
#include "ColourManagement.h"
#include "ImageFile.h"
#include "JpegFormat.h"
#include "PngFormat.h"

using namespace velbrook::imageio;

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 42;

// A 16-colour picture: its palette (BGR0 entries) and its indices.
Bytes Palette16() {
  Bytes palette;
  for (uint32_t i = 0; i < 16; ++i) {
    palette.insert(palette.end(), {static_cast<uint8_t>(i * 13), static_cast<uint8_t>(255 - i * 9),
                                   static_cast<uint8_t>(i * 16), 0});
  }
  return palette;
}
uint8_t IndexAt(int32_t x, int32_t y) { return static_cast<uint8_t>((x / 3 + y / 2 + x * y / 17) % 16); }

Image PaletteImage() {
  const Bytes palette = Palette16();
  Image image;
  image.width = kWidth;
  image.height = kHeight;
  image.channels = 3;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint8_t* bgr = &palette[4 * IndexAt(x, y)];
      image.pixels.insert(image.pixels.end(), {bgr[2], bgr[1], bgr[0]});
    }
  }
  return image;
}

// Bitmaps of `image` (RGB) as 24 bits, bottom-up or top-down.
Bytes Bmp24(const Image& image, bool topDown) {
  std::vector<Bytes> rows;
  for (int32_t i = 0; i < image.height; ++i) {
    const int32_t y = topDown ? i : image.height - 1 - i;
    Bytes row;
    for (int32_t x = 0; x < image.width; ++x) {
      const uint8_t* rgb = &image.pixels[static_cast<size_t>((y * image.width + x) * 3)];
      row.insert(row.end(), {rgb[2], rgb[1], rgb[0]});
    }
    rows.push_back(row);
  }
  BmpShape shape;
  shape.width = image.width;
  shape.height = topDown ? -image.height : image.height;
  shape.pixels = BmpRows(rows);
  return MakeBmp(shape);
}

// The palette picture as 8-bit indices, or as RLE8: a run per stretch of
// equal indices, an end of line per row, an end of bitmap.
Bytes Bmp8(bool rle) {
  std::vector<Bytes> rows;
  Bytes data;
  for (int32_t y = kHeight - 1; y >= 0; --y) {
    Bytes row;
    for (int32_t x = 0; x < kWidth; ++x) row.push_back(IndexAt(x, y));
    rows.push_back(row);
    for (int32_t x = 0; x < kWidth;) {
      int32_t run = 1;
      while (x + run < kWidth && IndexAt(x + run, y) == IndexAt(x, y)) ++run;
      data.insert(data.end(), {static_cast<uint8_t>(run), IndexAt(x, y)});
      x += run;
    }
    data.insert(data.end(), {0, 0});
  }
  data.insert(data.end(), {0, 1});
  BmpShape shape;
  shape.width = kWidth;
  shape.height = kHeight;
  shape.bitCount = 8;
  shape.compression = rle ? 1 : 0;
  shape.palette = Palette16();
  shape.coloursUsed = 16;
  shape.pixels = rle ? data : BmpRows(rows);
  shape.imageSize = static_cast<uint32_t>(shape.pixels.size());
  return MakeBmp(shape);
}

class ResizeNewFormats : public CommandTest {
 protected:
  Outcome Half(const std::string& in, const std::string& out) const {
    return Run({"resize", Path(in), Path(out), "--scale", "50", "--sharpness", "normal"});
  }
};

TEST_F(ResizeNewFormats, BmpInputsGiveTheModuleResultOfTheirPixels) {
  const Image picture = PatternImage(kWidth, kHeight);
  const struct {
    const char* name;
    Bytes bytes;
    Image pixels;
  } inputs[] = {
      {"bottom-up.bmp", Bmp24(picture, false), picture},
      {"top-down.bmp", Bmp24(picture, true), picture},
      {"palette.bmp", Bmp8(false), PaletteImage()},
      {"rle8.bmp", Bmp8(true), PaletteImage()},
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.name);
    WriteBytes(Path(input.name), input.bytes);
    const Outcome outcome = Half(input.name, "out.ppm");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(ReadImageFile(Path("out.ppm")).pixels, HalfSize(input.pixels).pixels);
  }
}

TEST_F(ResizeNewFormats, BmpOutputHoldsTheModuleResult) {
  const Image source = PatternImage(kWidth, kHeight);
  WriteBytes(Path("in.png"), EncodePng(source, "in.png"));
  const Outcome outcome = Half("in.png", "out.bmp");
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const Bytes bmp = ReadBytes(Path("out.bmp"));
  EXPECT_EQ(BmpU16(bmp, 28), 24u);
  EXPECT_EQ(ReadImageFile(Path("out.bmp")).pixels, HalfSize(source).pixels);
}

// An animation's first frame, opaque over its whole screen, through the
// module; the note says how many frames there were.
TEST_F(ResizeNewFormats, GifGivesTheModuleResultOfItsFirstFrame) {
  const Bytes palette = Palette16();
  GifShape animation;
  animation.width = kWidth;
  animation.height = kHeight;
  for (size_t i = 0; i < palette.size(); i += 4) animation.colours.insert(animation.colours.end(), {palette[i + 2], palette[i + 1], palette[i]});
  for (int frame = 0; frame < 3; ++frame) {
    GifFrameShape shape;
    shape.width = kWidth;
    shape.height = kHeight;
    shape.interlaced = frame == 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) shape.indices.push_back(static_cast<uint8_t>((IndexAt(x, y) + frame) % 16));
    }
    animation.frames.push_back(shape);
  }
  WriteBytes(Path("anim.gif"), MakeGif(animation));
  const Outcome outcome = Half("anim.gif", "out.ppm");
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_NE(outcome.err.find("anim.gif: holds 3 images; only the first is resized"), std::string::npos)
      << outcome.err;
  EXPECT_EQ(ReadImageFile(Path("out.ppm")).pixels, HalfSize(PaletteImage()).pixels);
}

// HEIC and AVIF as libheif decodes them, through the module, and written
// by the command line.
TEST_F(ResizeNewFormats, HeifGivesTheModuleResultOfItsDecodedPixels) {
  const Image source = PatternImage(kWidth, kHeight);
  for (const char* name : {"in.avif", "in.heic"}) {
    SCOPED_TRACE(name);
    const HeifCodec codec = name[4] == 'a' ? HeifCodec::kAvif : HeifCodec::kHeic;
    const Bytes file = EncodeHeif(source, codec, 90, false, name);
    WriteBytes(Path(name), file);
    const Outcome outcome = Half(name, "out.ppm");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(ReadImageFile(Path("out.ppm")).pixels, HalfSize(DecodeHeif(file, name)).pixels);
  }
  // Lossless HEIC and AVIF hold the module's result exactly: read back
  // through the command as it is, they give the bytes its PPM holds.
  WriteBytes(Path("in.png"), EncodePng(source, "in.png"));
  ASSERT_EQ(Half("in.png", "png.ppm").exitCode, 0);
  const Image expected = ReadImageFile(Path("png.ppm"));
  for (const char* name : {"out.avif", "out.heic"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Run({"resize", Path("in.png"), Path(name), "--scale", "50", "--lossless"}).exitCode, 0);
    const Image written = ReadImageFile(Path(name));
    EXPECT_EQ(written.width, kWidth / 2);
    EXPECT_EQ(written.height, kHeight / 2);
    EXPECT_EQ(written.pixels, expected.pixels);
    ASSERT_EQ(Run({"resize", Path(name), Path("back.ppm"), "--scale", "100"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(Path("back.ppm")), ReadBytes(Path("png.ppm")));
  }
}

// A monochrome AVIF is gray: written as gray, each sample the module's
// result for R = G = B of its decoded pixels (whose three channels come
// back equal).
TEST_F(ResizeNewFormats, MonochromeAvifGivesTheModuleResultAsGray) {
  if (!HaveAvifEncoder()) GTEST_SKIP() << "this libheif has no AV1 encoder";
  Image gray = GradientImage(kWidth, kHeight);
  gray.channels = 1;
  gray.pixels.resize(static_cast<size_t>(kWidth * kHeight));
  const Bytes file = MonochromeAvif(gray);
  WriteBytes(Path("mono.avif"), file);
  const Outcome outcome = Half("mono.avif", "out.png");
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const Image out = ReadImageFile(Path("out.png"));
  EXPECT_EQ(out.channels, 1);
  Image widened = DecodeHeif(file, "mono.avif");
  ASSERT_EQ(widened.channels, 1);
  Bytes rgb;
  for (uint8_t sample : widened.pixels) rgb.insert(rgb.end(), 3, sample);
  widened.channels = 3;
  widened.pixels = rgb;
  const Image half = HalfSize(widened);
  Bytes expected;
  for (size_t i = 0; i < half.pixels.size(); i += 3) {
    ASSERT_EQ(half.pixels[i], half.pixels[i + 1]);
    ASSERT_EQ(half.pixels[i], half.pixels[i + 2]);
    expected.push_back(half.pixels[i]);
  }
  EXPECT_EQ(out.pixels, expected);
}

// A JPEG recompressed losslessly to JPEG XL is the JPEG it was: resized,
// it gives the very bytes the original gives, metadata and all.
TEST_F(ResizeNewFormats, ARecompressedJpegResizesAsTheOriginal) {
  Image source = GradientImage(kWidth, kHeight);
  source.exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};  // Orientation 6
  source.metadata.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
  const Bytes jpeg = EncodeJpeg(source, 85, "in.jpg");
  WriteBytes(Path("in.jpg"), jpeg);
  WriteBytes(Path("in.jxl"), RecompressedJpeg(jpeg));
  for (const char* out : {".png", ".jpg"}) {
    SCOPED_TRACE(out);
    const std::string fromJpeg = std::string("jpeg") + out;
    const std::string fromJxl = std::string("jxl") + out;
    ASSERT_EQ(Half("in.jpg", fromJpeg).exitCode, 0);
    const Outcome outcome = Half("in.jxl", fromJxl);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(ReadBytes(Path(fromJxl)), ReadBytes(Path(fromJpeg)));
  }
}

// A lossless JPEG XL holds the pixels it was given: through the module
// they come out as the same pixels from a PNG do; the command line writes
// lossless JPEG XL.
TEST_F(ResizeNewFormats, JxlGivesTheModuleResultOfItsPixels) {
  const Image source = PatternImage(kWidth, kHeight);
  WriteBytes(Path("in.jxl"), EncodeJxl(source, 90, true, "in.jxl"));
  WriteBytes(Path("lossy.jxl"), EncodeJxl(source, 80, false, "lossy.jxl"));
  ASSERT_EQ(Half("in.jxl", "out.ppm").exitCode, 0);
  EXPECT_EQ(ReadImageFile(Path("out.ppm")).pixels, HalfSize(source).pixels);
  ASSERT_EQ(Half("lossy.jxl", "lossy.ppm").exitCode, 0);
  EXPECT_EQ(ReadImageFile(Path("lossy.ppm")).pixels, HalfSize(ReadImageFile(Path("lossy.jxl"))).pixels);
  ASSERT_EQ(Run({"resize", Path("out.ppm"), Path("again.jxl"), "--scale", "100", "--lossless"}).exitCode, 0);
  EXPECT_EQ(ReadImageFile(Path("again.jxl")).pixels, ReadImageFile(Path("out.ppm")).pixels);
}

TEST_F(ResizeNewFormats, CmykJpegGivesTheModuleResultOfItsSrgbPixels) {
  Bytes inks;
  for (int32_t i = 0; i < kWidth * kHeight; ++i) {
    inks.insert(inks.end(), {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i / 3), static_cast<uint8_t>(i % 200),
                             static_cast<uint8_t>(255 - i % 97)});
  }
  const Bytes jpeg = MakeJpeg(kWidth, kHeight, 4, inks, 92);
  WriteBytes(Path("cmyk.jpg"), jpeg);
  const Outcome outcome = Half("cmyk.jpg", "out.png");
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_NE(outcome.err.find("naive formula"), std::string::npos) << outcome.err;
  const Image written = ReadImageFile(Path("out.png"));
  EXPECT_EQ(written.pixels, HalfSize(DecodeJpeg(jpeg, "cmyk.jpg")).pixels);
  EXPECT_EQ(written.iccProfile, SrgbProfile());
}

Bytes InSrgb(const Bytes& profile, const Bytes& rgb) {
  cmsHPROFILE from = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE to = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform = cmsCreateTransform(from, TYPE_RGB_8, to, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                               cmsFLAGS_BLACKPOINTCOMPENSATION);
  Bytes out(rgb.size());
  cmsDoTransform(transform, rgb.data(), out.data(), static_cast<cmsUInt32Number>(rgb.size() / 3));
  cmsDeleteTransform(transform);
  cmsCloseProfile(to);
  cmsCloseProfile(from);
  return out;
}

TEST_F(ResizeNewFormats, ToSrgbConvertsAnInputWithAProfileAndOnlyThen) {
  Image source = PatternImage(kWidth, kHeight);
  source.iccProfile = MakeWideRgbProfile();
  WriteBytes(Path("wide.png"), EncodePng(source, "wide.png"));
  ASSERT_EQ(Half("wide.png", "kept.png").exitCode, 0);
  const Image kept = ReadImageFile(Path("kept.png"));
  EXPECT_EQ(kept.pixels, HalfSize(source).pixels);
  EXPECT_EQ(kept.iccProfile, source.iccProfile);

  const Outcome outcome = Run({"resize", Path("wide.png"), Path("web.png"), "--scale", "50", "--to-srgb"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  Image converted = source;
  converted.pixels = InSrgb(source.iccProfile, source.pixels);
  ASSERT_NE(converted.pixels, source.pixels);
  const Image web = ReadImageFile(Path("web.png"));
  EXPECT_EQ(web.pixels, HalfSize(converted).pixels);
  EXPECT_EQ(web.iccProfile, SrgbProfile());

  // Without a profile the pixels are taken as sRGB already.
  WriteBytes(Path("plain.png"), EncodePng(PatternImage(kWidth, kHeight), "plain.png"));
  ASSERT_EQ(Run({"resize", Path("plain.png"), Path("plain-web.png"), "--scale", "50", "--to-srgb"}).exitCode, 0);
  EXPECT_EQ(ReadImageFile(Path("plain-web.png")).pixels, HalfSize(PatternImage(kWidth, kHeight)).pixels);
}

}  // namespace
