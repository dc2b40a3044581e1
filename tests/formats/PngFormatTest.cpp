// PNG decoding and encoding: exact round trips, expansion of grayscale and
// palette images to RGB, refusal of alpha and 16-bit images, the ICC
// profile, and the size bound applied before any pixel memory is taken.
#include <gtest/gtest.h>
#include <png.h>

#include "FormatFixtures.h"
#include "PngFormat.h"

namespace {

// PNG is lossless, so the pixels must come back identical, not merely close. The pass without a
// profile also shows that the decoder does not make one up.
TEST(PngFormat, RoundTripIsExactAndKeepsTheProfile) {
  for (const bool withProfile : {false, true}) {
    Image image = PatternImage(37, 23);
    if (withProfile) image.iccProfile = MakeIccProfile(600);
    const Bytes file = EncodePng(image, "out.png");
    ASSERT_TRUE(LooksLikePng(file));
    const Image decoded = DecodePng(file, "out.png");
    EXPECT_EQ(decoded.width, 37);
    EXPECT_EQ(decoded.height, 23);
    EXPECT_EQ(decoded.channels, 3);
    EXPECT_EQ(decoded.pixels, image.pixels);
    EXPECT_EQ(decoded.iccProfile, image.iccProfile);
    EXPECT_TRUE(decoded.exif.empty());
  }
}

TEST(PngFormat, ReadsTheProfileOfAnotherWriter) {
  PngShape shape;
  shape.width = 2;
  // Six bytes are one row of two RGB pixels.
  shape.rows = {1, 2, 3, 4, 5, 6};
  shape.iccProfile = MakeIccProfile(3000);
  EXPECT_EQ(DecodePng(MakePng(shape), "in.png").iccProfile, shape.iccProfile);
}

// The decoder turns the one gray sample 9 into the RGB pixel 9, 9, 9. A profile describing gray
// data would no longer fit those pixels, so it has to be dropped while the image itself is still
// accepted.
TEST(PngFormat, LeavesBehindAProfileForGrayData) {
  PngShape shape;
  shape.colorType = PNG_COLOR_TYPE_GRAY;
  shape.rows = {9};
  shape.iccProfile = MakeIccProfile(300, "GRAY");
  const Image decoded = DecodePng(MakePng(shape), "in.png");
  EXPECT_EQ(decoded.pixels, (Bytes{9, 9, 9}));
  EXPECT_TRUE(decoded.iccProfile.empty());
}

struct Expansion {
  const char* what;
  PngShape shape;
  Bytes rgb;  // the decoded pixels
};

// The gray and palette cases share one 3 x 2 size and are built by copying an earlier shape and
// changing what differs, so an edit to gray8 or palette8 reaches the shapes copied from it.
std::vector<Expansion> Expansions() {
  std::vector<Expansion> cases;
  PngShape gray8;
  gray8.width = 3;
  gray8.height = 2;
  gray8.colorType = PNG_COLOR_TYPE_GRAY;
  gray8.rows = {0, 128, 255, 7, 8, 9};
  cases.push_back({"8-bit gray", gray8,
                   {0, 0, 0, 128, 128, 128, 255, 255, 255,
                    7, 7, 7, 8, 8, 8, 9, 9, 9}});

  PngShape gray1 = gray8;
  gray1.bitDepth = 1;
  // The top three bits of each byte are the samples: 101 gives 255, 0, 255 and 010 gives 0, 255,
  // 0.
  gray1.rows = {0b10100000, 0b01000000};  // each row padded to a byte
  cases.push_back({"1-bit gray", gray1,
                   {255, 255, 255, 0, 0, 0, 255, 255, 255,
                    0, 0, 0, 255, 255, 255, 0, 0, 0}});

  PngShape gray4 = gray8;
  gray4.bitDepth = 4;
  // Three 4-bit samples take 12 bits, so the low half of each row's second byte is padding. The
  // factor is 255 / 15 = 17, which takes the largest sample to full white: 8 becomes 136.
  gray4.rows = {0x0F, 0x80, 0x12, 0x30};  // 0 15 8 | 1 2 3 (times 17)
  cases.push_back({"4-bit gray", gray4,
                   {0, 0, 0, 255, 255, 255, 136, 136, 136,
                    17, 17, 17, 34, 34, 34, 51, 51, 51}});

  PngShape palette8 = gray8;
  palette8.colorType = PNG_COLOR_TYPE_PALETTE;
  palette8.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  // Each byte is an index into the palette's RGB triples: 2 picks 70, 80, 90 and 0 picks 10, 20,
  // 30.
  palette8.rows = {2, 0, 1, 1, 1, 2};
  cases.push_back({"8-bit palette", palette8,
                   {70, 80, 90, 10, 20, 30, 40, 50, 60,
                    40, 50, 60, 40, 50, 60, 70, 80, 90}});

  PngShape palette2 = palette8;
  palette2.bitDepth = 2;
  palette2.rows = {0b10000100, 0b01011000};  // 2 0 1 | 1 1 2
  // The same indices packed four to a byte must give the same colors, so the expected pixels are
  // taken from the case just added. This one has to stay directly after the 8-bit palette case.
  cases.push_back({"2-bit palette", palette2, cases.back().rgb});

  PngShape interlaced;
  // PNG interlacing works in 8 x 8 blocks, so a side of 9 leaves an incomplete block at the right
  // and bottom edges.
  interlaced.width = 9;
  interlaced.height = 9;
  interlaced.interlaced = true;
  const Image pattern = PatternImage(9, 9);
  interlaced.rows = pattern.pixels;
  cases.push_back({"interlaced RGB", interlaced, pattern.pixels});
  return cases;
}

TEST(PngFormat, ExpandsGrayAndPaletteImagesToRgb) {
  for (const Expansion& c : Expansions()) {
    SCOPED_TRACE(c.what);
    const Image decoded = DecodePng(MakePng(c.shape), "in.png");
    EXPECT_EQ(decoded.channels, 3);
    EXPECT_EQ(decoded.width, static_cast<int32_t>(c.shape.width));
    EXPECT_EQ(decoded.pixels, c.rgb);
  }
}

// Transparency counts as alpha whether it is a channel of its own or a tRNS chunk beside gray or
// palette data. Each row holds a single pixel, with two bytes per sample in the 16-bit cases.
TEST(PngFormat, RefusesAlphaAndSixteenBitImages) {
  struct Refusal {
    const char* what;
    int colorType;
    int bitDepth;
    Bytes rows;
    Bytes palette;
    Bytes transparency;
    const char* says;
  };
  const Refusal refusals[] = {
      {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4}, {}, {}, "alpha"},
      {"gray and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, {1, 2}, {}, {}, "alpha"},
      {"palette with tRNS", PNG_COLOR_TYPE_PALETTE, 8, {0}, {1, 2, 3}, {0},
       "alpha"},
      {"gray with tRNS", PNG_COLOR_TYPE_GRAY, 8, {5}, {}, {5}, "alpha"},
      {"16-bit RGB", PNG_COLOR_TYPE_RGB, 16, {1, 2, 3, 4, 5, 6}, {}, {},
       "16 bits per sample"},
      {"16-bit gray", PNG_COLOR_TYPE_GRAY, 16, {1, 2}, {}, {},
       "16 bits per sample"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    PngShape shape;
    shape.colorType = r.colorType;
    shape.bitDepth = r.bitDepth;
    shape.rows = r.rows;
    shape.palette = r.palette;
    shape.transparency = r.transparency;
    try {
      DecodePng(MakePng(shape), "photo.png");
      ADD_FAILURE() << "accepted";
    } catch (const ImageError& e) {
      const std::string message = e.what();
      // Searching backward from position 0 can match only at the very start, so this requires the
      // message to open with the file name.
      EXPECT_EQ(message.rfind("photo.png: ", 0), 0u) << message;
      EXPECT_NE(message.find(r.says), std::string::npos) << message;
    }
  }
}

TEST(PngFormat, ChecksTheDeclaredSizeBeforeAllocating) {
  PngShape shape;
  shape.rows = {1, 2, 3};
  const Bytes small = MakePng(shape);

  // 32767 x 32767 declared in a file of a few bytes: the caller's check
  // sees the size and refuses before three gigabytes are taken.
  int32_t seenWidth = 0;
  int32_t seenHeight = 0;
  const SizeCheck refuse = [&](int32_t width, int32_t height) {
    seenWidth = width;
    seenHeight = height;
    throw ImageError("too large for the test");
  };
  // Only the declared size is changed, the pixel data remains that of the small image. An
  // ImageError alone could come from that mismatch, so the recorded sides below prove that the
  // check was called, and with the declared size.
  EXPECT_THROW(DecodePng(WithPngSize(small, 32767, 32767), "big.png", refuse),
               ImageError);
  EXPECT_EQ(seenWidth, 32767);
  EXPECT_EQ(seenHeight, 32767);

  // No check is passed here, so the decoder's own limit must refuse. 32768 is one more than the
  // largest side, and each pair breaks the limit on one side only.
  for (const auto& [width, height] :
       {std::pair<uint32_t, uint32_t>{32768, 1}, {1, 40000}}) {
    try {
      DecodePng(WithPngSize(small, width, height), "big.png");
      ADD_FAILURE() << width << " x " << height << " accepted";
    } catch (const ImageError& e) {
      EXPECT_NE(std::string(e.what()).find("each side must be 1 to 32767"),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(PngFormat, EncoderRefusesAFourChannelImage) {
  Image image = PatternImage(2, 2);
  image.channels = 4;
  // 2 x 2 x 4 = 16 bytes, so the buffer agrees with the channel count and the refusal cannot be
  // put down to a buffer of the wrong length.
  image.pixels.resize(16);
  EXPECT_THROW(EncodePng(image, "out.png"), ImageError);
}

}  // namespace
