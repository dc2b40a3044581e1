// JPEG XL: files written by libjxl's encoder here (lossless, so the pixels
// are the source's), read upright with their orientation applied as the
// format defines it; a JPEG recompressed losslessly decodes to its pixels;
// our writer's files and metadata read back; damaged input refused.
#include <gtest/gtest.h>
#include <jxl/encode.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FormatFixtures.h"
#include "ImageFile.h"
#include "JpegFormat.h"
#include "JxlFormat.h"
#include "MetadataEdit.h"
#include "Orientation.h"

using namespace velbrook::imageio;

namespace {

// Checks the JPEG XL reader against files made by driving libjxl directly, so a mistake shared by
// our writer and reader cannot hide. MakeJxl builds such a file from an Image or from a JPEG's
// bytes, Channels derives the gray and alpha variants, and Shown works out the upright pixels to
// expect. Lossless files are compared sample by sample; lossy ones by size and within a tolerance.
// EncodeJxl is tested separately, by reading its output back with DecodeJxl.
bool Ok(JxlEncoderStatus status) { return status == JXL_ENC_SUCCESS; }

// libjxl's file of `image` (gray, RGB, with or without alpha) stored in
// `orientation` (Exif's numbers), lossless; or of a JPEG's bytes.
Bytes MakeJxl(const Image& image, uint32_t orientation, const Bytes& jpeg = {}) {
  JxlEncoder* encoder = JxlEncoderCreate(nullptr);
  // The settings belong to the encoder and are freed with it by JxlEncoderDestroy.
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
  // Gathers the result of each step. After a failure the && skips later calls, yet control still
  // reaches JxlEncoderDestroy.
  bool ok = true;
  if (!jpeg.empty()) {
    // Has to come before the frame: it stores what a decoder needs to rebuild the JPEG byte for
    // byte. In this branch `image` and `orientation` are not used.
    ok = Ok(JxlEncoderStoreJPEGMetadata(encoder, JXL_TRUE)) &&
         Ok(JxlEncoderAddJPEGFrame(settings, jpeg.data(), jpeg.size()));
  } else {
    // Gray with alpha has 2 channels and RGBA has 4, so an even count means alpha.
    const bool alpha = image.channels % 2 == 0;
    JxlBasicInfo basic;
    JxlEncoderInitBasicInfo(&basic);
    basic.xsize = static_cast<uint32_t>(image.width);
    basic.ysize = static_cast<uint32_t>(image.height);
    basic.bits_per_sample = 8;
    basic.num_color_channels = image.channels <= 2 ? 1 : 3;
    basic.alpha_bits = alpha ? 8 : 0;
    // libjxl treats alpha as an extra channel, so it is counted here as well as given its depth in
    // alpha_bits.
    basic.num_extra_channels = alpha ? 1 : 0;
    // Lossless coding needs this: otherwise the samples are converted to libjxl's XYB colour space
    // and do not come back exactly.
    basic.uses_original_profile = JXL_TRUE;
    basic.orientation = static_cast<JxlOrientation>(orientation);
    ok = Ok(JxlEncoderSetBasicInfo(encoder, &basic));
    if (alpha) {
      JxlExtraChannelInfo channel;
      JxlEncoderInitExtraChannelInfo(JXL_CHANNEL_ALPHA, &channel);
      channel.bits_per_sample = 8;
      ok = ok && Ok(JxlEncoderSetExtraChannelInfo(encoder, 0, &channel));
    }
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, image.channels <= 2);
    // Samples are interleaved, and the final 0 means rows follow each other without padding.
    const JxlPixelFormat format = {static_cast<uint32_t>(image.channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    // Image::exif starts with the six bytes "Exif\0\0" that JPEG uses, which the box does not
    // have. A 32-byte block thus leaves 26 bytes of TIFF data, and the box holds 30.
    if (image.exif.size() > 6) {
      // The Exif box: the TIFF header's offset (0), then the TIFF data.
      Bytes box = {0, 0, 0, 0};
      box.insert(box.end(), image.exif.begin() + 6, image.exif.end());
      ok = ok && Ok(JxlEncoderUseBoxes(encoder)) && Ok(JxlEncoderAddBox(encoder, "Exif", box.data(), box.size(), JXL_FALSE));
    }
    ok = ok && Ok(JxlEncoderSetColorEncoding(encoder, &srgb)) && Ok(JxlEncoderSetFrameLossless(settings, JXL_TRUE)) &&
         Ok(JxlEncoderAddImageFrame(settings, &format, image.pixels.data(), image.pixels.size()));
  }
  // Says that no frame or box follows, so that the encoder can mark the last frame and finish the
  // file.
  JxlEncoderCloseInput(encoder);
  Bytes out(1 << 20);
  uint8_t* next = out.data();
  size_t left = out.size();
  // One call has to be enough: if the 1 MiB buffer filled up, the status would ask for more
  // output, which Ok counts as a failure.
  ok = ok && Ok(JxlEncoderProcessOutput(encoder, &next, &left));
  JxlEncoderDestroy(encoder);
  if (!ok) {
    ADD_FAILURE() << "libjxl refused the fixture";
    return {};
  }
  out.resize(static_cast<size_t>(next - out.data()));
  return out;
}

// The stored image shown: orientation 6 turns it a quarter clockwise.
Image Shown(const Image& stored, uint32_t orientation) {
  // Told apart are only 1 and the rest: any other number is turned as 6, the one other value the
  // tests pass.
  if (orientation == 1) return stored;
  Image shown = stored;
  std::swap(shown.width, shown.height);
  const size_t c = static_cast<size_t>(stored.channels);
  for (int32_t y = 0; y < shown.height; ++y) {
    for (int32_t x = 0; x < shown.width; ++x) {
      // Column x of the shown image is stored row height - 1 - x, read along y. For a stored 20 x
      // 13 RGB image, the shown top left pixel comes from row 12, column 0: pixel 12 * 20 = 240,
      // byte 720.
      const size_t from = (static_cast<size_t>(stored.height - 1 - x) * static_cast<size_t>(stored.width) +
                           static_cast<size_t>(y)) * c;
      std::memcpy(&shown.pixels[(static_cast<size_t>(y) * static_cast<size_t>(shown.width) + static_cast<size_t>(x)) * c],
                  &stored.pixels[from], c);
    }
  }
  return shown;
}

// Makes an image of 1 to 4 channels from RGB. Gray is the red sample and alpha is green with some
// bits flipped, so swapped channels show up. The pixel (10, 20, 30) becomes (10, 40) with 2
// channels and (10, 20, 30, 40) with 4.
Image Channels(const Image& rgb, int32_t channels) {
  Image out = rgb;
  out.channels = channels;
  out.pixels.clear();
  for (size_t i = 0; i < rgb.pixels.size(); i += 3) {
    if (channels <= 2) out.pixels.push_back(rgb.pixels[i]);
    if (channels >= 3) out.pixels.insert(out.pixels.end(), &rgb.pixels[i], &rgb.pixels[i] + 3);
    if (channels % 2 == 0) out.pixels.push_back(static_cast<uint8_t>(rgb.pixels[i + 1] ^ 0x3C));
  }
  return out;
}

TEST(JxlFormat, LosslessFilesReadExactlyAndUpright) {
  // The sides differ, so a missing or wrong quarter turn already shows in the width and height.
  const Image source = PatternImage(20, 13);
  const struct {
    const char* name;
    Image image;
    uint32_t orientation;
  } cases[] = {
      {"gray", Channels(source, 1), 1},       {"gray and alpha", Channels(source, 2), 1},
      {"RGB", source, 1},                     {"RGBA", Channels(source, 4), 1},
      {"stored turned (orientation 6)", source, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = MakeJxl(c.image, c.orientation);
    EXPECT_EQ(FormatFromContents(file), ImageFormat::kJxl);
    const Image decoded = DecodeJxl(file, "in.jxl");
    const Image expected = Shown(c.image, c.orientation);
    EXPECT_EQ(decoded.width, expected.width);
    EXPECT_EQ(decoded.height, expected.height);
    ASSERT_EQ(decoded.channels, expected.channels);
    EXPECT_EQ(decoded.pixels, expected.pixels);
    EXPECT_TRUE(decoded.iccProfile.empty());  // sRGB needs none
  }
}

// libjxl rebuilds the JPEG it was given and our JPEG reader reads it: the
// very pixels and metadata of the original (libjxl's own inverse DCT is
// not libjpeg's), gray and colour, its Exif orientation applied as a
// JPEG's is.
TEST(JxlFormat, ARecompressedJpegReadsAsTheOriginal) {
  Image colour = GradientImage(48, 32);
  colour.iccProfile = MakeWideRgbProfile();
  colour.exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};  // Orientation 6
  colour.metadata.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
  Image gray = GradientImage(33, 17);
  gray.channels = 1;
  // Keeps the first 561 of the 1683 interleaved samples as gray ones; what picture they make does
  // not matter.
  gray.pixels.resize(33 * 17);
  for (const Image* source : {&colour, &gray}) {
    SCOPED_TRACE(source->channels);
    const Bytes jpeg = EncodeJpeg(*source, 90, "in.jpg");
    // JPEG is lossy, so the decoded JPEG and not the source is what the pixels have to equal.
    const Image fromJpeg = DecodeJpeg(jpeg, "in.jpg");
    const Image fromJxl = DecodeJxl(MakeJxl(*source, 1, jpeg), "in.jxl");
    EXPECT_EQ(fromJxl.width, fromJpeg.width);
    EXPECT_EQ(fromJxl.height, fromJpeg.height);
    EXPECT_EQ(fromJxl.channels, fromJpeg.channels);
    EXPECT_EQ(fromJxl.pixels, fromJpeg.pixels);
    EXPECT_EQ(fromJxl.iccProfile, source->iccProfile);
    EXPECT_EQ(fromJxl.exif, fromJpeg.exif);
    EXPECT_EQ(fromJxl.metadata.xmp, fromJpeg.metadata.xmp);
  }
}

TEST(JxlFormat, OurFilesReadBackWithTheirMetadata) {
  Image source = PatternImage(24, 16);
  source.iccProfile = MakeWideRgbProfile();
  source.exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};  // Orientation 6
  source.metadata.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
  const Image lossless = DecodeJxl(EncodeJxl(source, 90, true, "out.jxl"), "out.jxl");
  // The pixels come back unturned although the source's Exif says 6: the writer takes them as
  // upright already. The orientation must then read 1, or a viewer would turn them.
  EXPECT_EQ(lossless.pixels, source.pixels);
  EXPECT_EQ(lossless.iccProfile, source.iccProfile);
  EXPECT_EQ(DisplayOrientation(lossless), 1);
  EXPECT_FALSE(lossless.exif.empty());
  EXPECT_NE(lossless.metadata.xmp.find("adobe:ns:meta"), std::string::npos);
  const Bytes small = EncodeJxl(GradientImage(64, 64), 30, false, "out.jxl");
  const Bytes fine = EncodeJxl(GradientImage(64, 64), 95, false, "out.jxl");
  EXPECT_LT(small.size(), fine.size());
  EXPECT_EQ(DecodeJxl(small, "out.jxl").width, 64);
}

// The header's eight orientations (Exif's numbers), each applied once:
// the file's Exif orientation is not applied on top of it and reads 1.
TEST(JxlFormat, TheHeadersOrientationIsAppliedOnceAndTheExifOrientationNotOnTop) {
  // With sides of 7 and 5, a quarter turn applied twice is noticed: orientation 6 should give 5 x
  // 7, and a second turn would give 7 x 5 again.
  const Image stored = PatternImage(7, 5);
  for (uint32_t orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    Image image = stored;
    // One big-endian TIFF entry: tag 0x0112, type 3 (a 16-bit number), count 1. The value fills
    // the first two bytes of its four-byte field, so the orientation is the second of them.
    image.exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                  0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, static_cast<uint8_t>(orientation), 0, 0,
                  0, 0, 0, 0};
    const Bytes file = MakeJxl(image, orientation);
    // Shown knows only one turn, so the expected pixels for all eight come from Upright.
    const velbrook::Pixels shown =
        velbrook::Upright({stored.width, stored.height, 3, stored.pixels}, static_cast<int>(orientation));
    const Image back = DecodeJxl(file, "in.jxl");
    EXPECT_EQ(back.width, shown.width);
    EXPECT_EQ(back.height, shown.height);
    EXPECT_EQ(back.pixels, shown.samples);
    // Comes first so that the 1 below is read from a block that survived, not from the lack of
    // one.
    ASSERT_FALSE(back.exif.empty());
    EXPECT_EQ(DisplayOrientation(back), 1);
  }
}

TEST(JxlFormat, LossyAtTheQualityAskedFor) {
  const Image image = GradientImage(64, 64);
  const Bytes low = EncodeJxl(image, 10, false, "low");
  const Bytes high = EncodeJxl(image, 95, false, "high");
  EXPECT_LT(low.size(), high.size());
  const Image back = DecodeJxl(high, "high");
  ASSERT_EQ(back.pixels.size(), image.pixels.size());
  // A fatal check ends the test at the first sample that is off, instead of reporting up to 12288
  // of them.
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    ASSERT_NEAR(back.pixels[i], image.pixels[i], 8) << i;
  }
  // A quality of 0 is refused, not raised to the lowest one allowed.
  EXPECT_THROW(EncodeJxl(image, 0, false, "bad"), ImageError);
}

TEST(JxlFormat, DamagedInputIsRefused) {
  const Bytes file = MakeJxl(PatternImage(32, 32), 1);
  // The start of a real file followed by zeros up to 8192 bytes: long enough, but without meaning,
  // where the other case is sound but stops halfway.
  Bytes zeros(file.begin(), file.begin() + 12);
  zeros.resize(8192, 0);
  for (const Bytes& bytes : {Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2)), zeros}) {
    try {
      DecodeJxl(bytes, "in.jxl");
      ADD_FAILURE() << "read";
    } catch (const ImageError& error) {
      EXPECT_EQ(error.problem, ImageProblem::kDamaged);
      EXPECT_EQ(std::string(error.what()).rfind("in.jxl: corrupt or truncated JPEG XL file (", 0), 0u) << error.what();
    }
  }
  // The image's data comes last: every cut is refused, with one line.
  for (size_t cut = 1; cut < file.size(); cut += 5) {
    const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    try {
      DecodeJxl(part, "in.jxl");
      ADD_FAILURE() << "read at " << cut;
    } catch (const ImageError& error) {
      EXPECT_EQ(error.problem, ImageProblem::kDamaged) << error.what();
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << error.what();
    }
  }
  // Refused from the header, before any pixel is decoded.
  const SizeCheck small = [](int32_t width, int32_t height) { CheckPixelLimit("in.jxl", width, height, 1000); };
  // 32 x 32 is 1024 pixels, just over the limit of 1000. The problem must stay kTooLarge: an error
  // thrown by the size check may not be turned into one about damage.
  try {
    DecodeJxl(file, "in.jxl", small);
    ADD_FAILURE() << "read";
  } catch (const ImageError& error) {
    EXPECT_EQ(error.problem, ImageProblem::kTooLarge) << error.what();
  }
}

}  // namespace
