// The format table against the formats themselves: each record's writer
// makes a file its recogniser and no other tells, the lists the messages
// give, and what a record says its format holds (gray, alpha, ICC) against
// what its writer and reader carry.
#include <gtest/gtest.h>

#include <algorithm>

#include "FormatFixtures.h"
#include "ImageFile.h"

using namespace velbrook::imageio;

namespace {

Image Gray(int32_t width, int32_t height, int32_t channels) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  for (int32_t i = 0; i < width * height * channels; ++i) {
    image.pixels.push_back(static_cast<uint8_t>(i * 37 % 251));
  }
  return image;
}

Image ReadBack(const Bytes& bytes) {
  ByteSource source(bytes.data(), bytes.size(), "back");
  return ReadWholeImage(*OpenImageSource(source));
}

TEST(FormatTable, ListsInTableOrder) {
  EXPECT_EQ(FormatNameList(), "PNG, JPEG, WebP, TIFF, HEIC, AVIF, JPEG XL, GIF, BMP, PPM or PAM");
  EXPECT_EQ(FormatKeywordList(), "png, jpeg, webp, tiff, heic, avif, jxl, gif, bmp, ppm or pam");
  EXPECT_EQ(FormatExtensionList(), ".png, .jpg, .webp, .tif, .heic, .avif, .jxl, .gif, .bmp, .ppm or .pam");
  EXPECT_EQ(FormatNamesTaking(&FormatOptions::quality), "JPEG, WebP, HEIC, AVIF and JPEG XL");
  EXPECT_EQ(FormatNamesTaking(&FormatOptions::lossless), "WebP, HEIC, AVIF and JPEG XL");
  EXPECT_EQ(FormatNamesTaking(&FormatOptions::palette), "PNG");
  EXPECT_EQ(FormatNamesTaking(&FormatOptions::dither), "PNG and GIF");
  EXPECT_EQ(FormatNamesHolding(&FormatHolds::alpha),
            "PNG, WebP, TIFF, HEIC, AVIF, JPEG XL, GIF, BMP or PAM");
}

// The signatures as the formats define them: PNG's eight bytes, JPEG's SOI
// and a marker, TIFF's byte order and 42, RIFF....WEBP, P6 and P7.
TEST(FormatTable, EachWriterMakesWhatOnlyItsRecordRecognises) {
  const std::pair<ImageFormat, Bytes> signatures[] = {
      {ImageFormat::kPng, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
      {ImageFormat::kJpeg, {0xFF, 0xD8, 0xFF}},
      {ImageFormat::kWebp, {'R', 'I', 'F', 'F'}},
      {ImageFormat::kTiff, {'I', 'I', 42, 0}},
      {ImageFormat::kPpm, {'P', '6'}},
      {ImageFormat::kPam, {'P', '7'}},
      {ImageFormat::kBmp, {'B', 'M'}},
      // The container, for the boxes: its signature box first.
      {ImageFormat::kJxl, {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A}},
  };
  for (const auto& [format, signature] : signatures) {
    const FormatRecord& record = FormatOf(format);
    SCOPED_TRACE(record.name);
    const Bytes file = EncodeImage(PatternImage(6, 4), format, "x");
    ASSERT_GE(file.size(), signature.size());
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), file.begin()));
    for (const FormatRecord* other : ImageFormats()) {
      EXPECT_EQ(other->recognises(file.data(), std::min(file.size(), kSignatureBytes)),
                other == &record)
          << other->name;
    }
    EXPECT_EQ(ParseImageFormat(record.keyword), format);
    for (const char* extension : record.extensions) {
      EXPECT_EQ(FormatFromExtension(std::string("a.") + extension), format) << extension;
    }
  }
}

// A record that says its format holds gray or alpha gets them back as they
// were written; one that does not either widens gray to RGB or refuses
// alpha with a request error that names the file.
TEST(FormatTable, WhatARecordHoldsIsWhatItsCodecCarries) {
  for (const FormatRecord* record : ImageFormats()) {
    SCOPED_TRACE(record->name);
    if (!record->writes) continue;
    const Image gray = Gray(6, 4, 1);
    const Image back = ReadBack(EncodeImage(gray, record->format, "x"));
    EXPECT_EQ(back.channels, record->holds.gray ? 1 : 3);

    const Image grayAlpha = Gray(6, 4, 2);
    if (record->holds.alpha) {
      const Image withAlpha = ReadBack(EncodeImage(grayAlpha, record->format, "x"));
      // BMP keeps gray (a gray palette) but has no gray with alpha.
      const bool keepsGray = record->holds.gray && record->format != ImageFormat::kBmp;
      EXPECT_EQ(withAlpha.channels, keepsGray ? 2 : 4);
    } else {
      try {
        EncodeImage(grayAlpha, record->format, "out");
        ADD_FAILURE() << "alpha written";
      } catch (const ImageError& e) {
        EXPECT_EQ(e.problem, ImageProblem::kRequest);
        EXPECT_EQ(std::string(e.what()), std::string("out: ") + record->name +
                                             " holds no alpha; give --background COLOR to "
                                             "flatten the image, or write PNG, WebP, TIFF, HEIC, "
                                             "AVIF, JPEG XL, GIF, BMP or PAM");
      }
    }

    Image profiled = PatternImage(6, 4);
    profiled.iccProfile = MakeWideRgbProfile();
    const Image carried = ReadBack(EncodeImage(profiled, record->format, "x"));
    EXPECT_EQ(carried.iccProfile == profiled.iccProfile, record->holds.icc);
  }
}

}  // namespace
