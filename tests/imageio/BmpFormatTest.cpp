// BMP: every variant read from files spelled out by the format's
// definition (BmpFixtures), with the pixels each must give worked out here
// from the same definition; the files we write checked field by field and
// read back; damaged, unsupported and hostile files refused with their
// kind.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "BmpFixtures.h"
#include "BmpFormat.h"
#include "FormatFixtures.h"
#include "ImageFile.h"

using namespace velbrook::imageio;

namespace {

// IndexAt gives rows 0 to 4, 2 to 6 and 4 to 8 at this size, so an image uses at most the first
// nine palette entries, and no two rows are alike when the palette has nine or more.
constexpr int32_t kWidth = 5;  // odd, so that rows of every depth are padded
constexpr int32_t kHeight = 3;

// Palette entry i of `count`, and the index at each pixel.
std::array<uint8_t, 3> Entry(uint32_t i) {
  // The casts wrap modulo 256, so any i is allowed. Entry 3 is 130, 186, 35. Entry 7 has red 290 -
  // 256 = 34. Over the nine entries an image can reach, the red values all differ, so a wrong
  // index shows even in a gray image.
  return {static_cast<uint8_t>(40 * i + 10), static_cast<uint8_t>(255 - 23 * i),
          static_cast<uint8_t>(97 * i % 256)};
}
uint32_t IndexAt(int32_t x, int32_t y, uint32_t count) {
  // The modulo keeps the index inside the palette, and also inside the bits of a pixel as long as
  // count is at most 1 << bits, which PackedRow relies on.
  return static_cast<uint32_t>(x + 2 * y) % count;
}

// BGR0 entries (BGR in a core header), `count` of them, gray when asked.
Bytes Palette(uint32_t count, bool core = false, bool gray = false) {
  Bytes palette;
  for (uint32_t i = 0; i < count; ++i) {
    const std::array<uint8_t, 3> rgb = Entry(i);
    // Gray entries repeat the red value, because red is the one component PaletteImage keeps for
    // its single gray channel.
    const uint8_t level = rgb[0];
    palette.insert(palette.end(), {gray ? level : rgb[2], gray ? level : rgb[1], gray ? level : rgb[0]});
    // An entry takes four bytes after every header but the 12-byte core one, where it takes three.
    if (!core) palette.push_back(0);
  }
  return palette;
}

// Display row y of `count`-entry indices packed at `bits`, first pixel in
// the high bits.
Bytes PackedRow(int32_t y, uint32_t bits, uint32_t count) {
  // Rounded up to whole bytes: five pixels of 1, 2, 4 and 8 bits take 1, 2, 3 and 5 bytes. BmpRows
  // adds the padding to four.
  Bytes row((kWidth * bits + 7) / 8, 0);
  for (int32_t x = 0; x < kWidth; ++x) {
    const uint32_t bit = static_cast<uint32_t>(x) * bits;
    // At 2 bits with 4 colours, row 0 has indices 0, 1, 2, 3, 0, shifted by 6, 4, 2, 0 and again
    // 6, which gives the bytes 0x1B 0x00. An index wider than its bits would spill into the pixel
    // before it.
    row[bit / 8] |= static_cast<uint8_t>(IndexAt(x, y, count) << (8 - bits - bit % 8));
  }
  return row;
}

// The rows made by `row`, bottom row first (or top first for top-down).
Bytes FileRows(const std::function<Bytes(int32_t)>& row, bool topDown = false) {
  std::vector<Bytes> rows;
  // For a bottom-up file the rows are asked for as 2, 1, 0. The callback always gets the display
  // row, so the same row makers serve both directions.
  for (int32_t i = 0; i < kHeight; ++i) rows.push_back(row(topDown ? i : kHeight - 1 - i));
  return BmpRows(rows);
}

Image PaletteImage(uint32_t count, bool gray = false) {
  Image image;
  image.width = kWidth;
  image.height = kHeight;
  image.channels = gray ? 1 : 3;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const std::array<uint8_t, 3> rgb = Entry(IndexAt(x, y, count));
      // With one channel only the red component is copied, matching the level a gray Palette
      // holds.
      image.pixels.insert(image.pixels.end(), rgb.begin(), rgb.begin() + image.channels);
    }
  }
  return image;
}

// A pixel value of `bits` bits at each pixel, and what a channel under
// `mask` reads from it: round(v * 255 / max) of the bits under the mask.
uint32_t ValueAt(int32_t x, int32_t y, uint32_t bits) {
  // The factor x + 7 * y + 1 runs over 1 to 5, 8 to 12 and 15 to 19, so it is never zero and never
  // repeats. At 16 bits pixel (0, 0) is 0x79B9. The product is taken in 64 bits and then cut to
  // the depth.
  const uint64_t v = 0x9E3779B9u * static_cast<uint64_t>(x + 7 * y + 1);
  return static_cast<uint32_t>(bits == 32 ? v : v & ((uint64_t{1} << bits) - 1));
}
uint8_t UnderMask(uint32_t value, uint32_t mask) {
  // The mask must not be zero, or the search for its lowest set bit would never find one.
  uint32_t shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  // For a mask without holes this is the largest value it can hold: 31 for five bits, 1023 for
  // ten. As a double it also makes the division below a real one.
  const double maximum = mask >> shift;
  // Taking 0x79B9 under 0x7C00 gives 30, and 30 * 255 / 31 = 246.8 rounds to 247. Under the 5-6-5
  // red mask 0xF800 the same pixel gives 15, hence 123, so reading with the wrong masks is
  // noticed.
  return static_cast<uint8_t>(std::lround(((value & mask) >> shift) * 255.0 / maximum));
}

Bytes MaskedRow(int32_t y, uint32_t bits) {
  Bytes row;
  for (int32_t x = 0; x < kWidth; ++x) {
    const uint32_t v = ValueAt(x, y, bits);
    // Low byte first, as the format stores integers: 0x79B9 becomes B9 79. The depth must be a
    // multiple of 8, since the loop writes whole bytes only.
    for (uint32_t b = 0; b < bits / 8; ++b) row.push_back(static_cast<uint8_t>(v >> (8 * b)));
  }
  return row;
}

Image MaskedImage(uint32_t bits, const std::vector<uint32_t>& masks) {
  Image image;
  image.width = kWidth;
  image.height = kHeight;
  // One channel for each mask, in the order of the masks. Leaving out the alpha mask is how a test
  // says that the fourth byte must be ignored.
  image.channels = static_cast<int32_t>(masks.size());
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      for (uint32_t mask : masks) image.pixels.push_back(UnderMask(ValueAt(x, y, bits), mask));
    }
  }
  return image;
}

// The expected image comes from the same index or value functions as the file's pixels, but never
// passes through the decoder.
struct Variant {
  const char* name;
  BmpShape shape;
  Image expected;
};

BmpShape Indexed(uint16_t bits, uint32_t count, uint32_t headerSize = 40, bool gray = false) {
  BmpShape shape;
  shape.headerSize = headerSize;
  shape.width = kWidth;
  shape.height = kHeight;
  shape.bitCount = bits;
  shape.palette = Palette(count, headerSize == 12, gray);
  // Zero stands for the full palette of the depth, so 256 colours at 8 bits are written as 0,
  // while 5 colours at 4 bits are written as 5. Both forms of the field get read this way.
  shape.coloursUsed = count == (1u << bits) ? 0 : count;
  shape.pixels = FileRows([&](int32_t y) { return PackedRow(y, bits, count); });
  return shape;
}

BmpShape Masked(uint16_t bits, uint32_t compression, std::vector<uint32_t> masks,
                uint32_t headerSize = 40, bool topDown = false) {
  BmpShape shape;
  shape.headerSize = headerSize;
  shape.width = kWidth;
  // The sign of the height and the row order passed to FileRows below must change together,
  // otherwise the file would describe the image upside down.
  shape.height = topDown ? -kHeight : kHeight;
  shape.bitCount = bits;
  shape.compression = compression;
  shape.masks = std::move(masks);
  // The pixel values depend only on position and depth, not on the masks. The expected image must
  // therefore be made with the masks the file declares, or with the ones its depth implies when it
  // declares none.
  shape.pixels = FileRows([&](int32_t y) { return MaskedRow(y, bits); }, topDown);
  return shape;
}

// Masks are listed red, green, blue, then alpha, which is the channel order MaskedImage produces.
// The names kBgr, kBgra and kRgba follow the order of the bytes in the file instead: with the low
// byte first, a blue mask of 0x0000FF means blue comes first.
const std::vector<uint32_t> kRgb555 = {0x7C00, 0x03E0, 0x001F};
const std::vector<uint32_t> kRgb565 = {0xF800, 0x07E0, 0x001F};
const std::vector<uint32_t> kBgr = {0xFF0000, 0x00FF00, 0x0000FF};
const std::vector<uint32_t> kBgra = {0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000};
const std::vector<uint32_t> kRgba = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
// Ten bits a channel with the top two bits unused, so channels cross byte boundaries and have to
// be scaled down from 1023 to 255.
const std::vector<uint32_t> k10Bit = {0x3FF00000, 0x000FFC00, 0x000003FF};

std::vector<Variant> Variants() {
  BmpShape bitfields565 = Masked(16, 3, kRgb565);
  BmpShape v4WithAlpha = Masked(32, 3, kBgra, 108);
  BmpShape v5Reordered = Masked(32, 3, kRgba, 124);
  BmpShape infoAlpha = Masked(32, 6, kBgra);
  BmpShape wide = Masked(32, 3, k10Bit, 56);
  // Where a shape has no masks, the expected image names the ones the format implies: 5-5-5 at 16
  // bits, blue first at 24 and 32. Palettes of 5, 7 and 9 colours are smaller than their depth
  // allows, and the first two make the indices wrap.
  return {
      {"1 bit", Indexed(1, 2), PaletteImage(2)},
      {"2 bits", Indexed(2, 4), PaletteImage(4)},
      {"4 bits, 5 of 16 colours", Indexed(4, 5), PaletteImage(5)},
      {"8 bits", Indexed(8, 256), PaletteImage(256)},
      {"8 bits of a gray palette", Indexed(8, 7, 40, true), PaletteImage(7, true)},
      {"8 bits, core header", Indexed(8, 9, 12), PaletteImage(9)},
      {"16 bits 5-5-5", Masked(16, 0, {}), MaskedImage(16, kRgb555)},
      {"16 bits BITFIELDS 5-6-5", bitfields565, MaskedImage(16, kRgb565)},
      {"24 bits", Masked(24, 0, {}), MaskedImage(24, kBgr)},
      {"24 bits top-down", Masked(24, 0, {}, 40, true), MaskedImage(24, kBgr)},
      {"24 bits, core header", Masked(24, 0, {}, 12), MaskedImage(24, kBgr)},
      // BI_RGB's fourth byte is not alpha.
      {"32 bits BI_RGB", Masked(32, 0, {}), MaskedImage(32, kBgr)},
      {"32 bits V4 with alpha", v4WithAlpha, MaskedImage(32, kBgra)},
      {"32 bits V5, masks in RGBA order", v5Reordered, MaskedImage(32, kRgba)},
      {"32 bits ALPHABITFIELDS after INFO", infoAlpha, MaskedImage(32, kBgra)},
      {"32 bits 10-10-10 in a V3 header", wide, MaskedImage(32, k10Bit)},
  };
}

// The checks do not stop at a failure, so one run reports every variant that reads wrongly, under
// its name.
TEST(BmpFormat, EveryVariantReadsAsDefined) {
  for (const Variant& variant : Variants()) {
    SCOPED_TRACE(variant.name);
    const Image image = DecodeBmp(MakeBmp(variant.shape), "in.bmp");
    EXPECT_EQ(image.width, kWidth);
    EXPECT_EQ(image.height, kHeight);
    EXPECT_EQ(image.channels, variant.expected.channels);
    EXPECT_EQ(image.pixels, variant.expected.pixels);
  }
}

TEST(BmpFormat, ContentsAndExtensionNameTheFormat) {
  EXPECT_EQ(FormatFromContents(MakeBmp(Indexed(1, 2))), ImageFormat::kBmp);
  // The letters BM alone are not enough: five bytes that start with them must not be taken for a
  // bitmap.
  EXPECT_EQ(FormatFromContents(Bytes{'B', 'M', 1, 2, 3}), std::nullopt);
  EXPECT_EQ(FormatFromExtension("a.BMP"), ImageFormat::kBmp);
  EXPECT_EQ(ParseImageFormat("bmp"), ImageFormat::kBmp);
}

// An RLE8 file of the 5 x 3 image of 16 colours: runs, a literal of odd
// length (padded to a word), ends of line, an end of bitmap.
Bytes Rle8Pixels() {
  // The bottom row, of indices 4 to 8, becomes 0 3 4 5 6 0, then 1 7 1 8, then 0 0. A literal
  // needs at least three pixels, because a count of 0, 1 or 2 after the zero means end of line,
  // end of bitmap or delta.
  auto at = [](int32_t x, int32_t y) { return static_cast<uint8_t>(IndexAt(x, y, 16)); };
  Bytes data;
  for (int32_t y = kHeight - 1; y >= 0; --y) {
    data.insert(data.end(), {0, 3, at(0, y), at(1, y), at(2, y), 0});  // literal, padded
    data.insert(data.end(), {1, at(3, y), 1, at(4, y), 0, 0});        // runs of one, EOL
  }
  data.insert(data.end(), {0, 1});
  return data;
}

// The same as RLE4: a run alternates the two nibbles of its byte.
Bytes Rle4Pixels() {
  // The bottom row becomes 0 3 45 60, then 2 78, then 0 0, in hexadecimal. Indices stay below 16,
  // so each fits its nibble.
  auto at = [](int32_t x, int32_t y) { return IndexAt(x, y, 16); };
  Bytes data;
  for (int32_t y = kHeight - 1; y >= 0; --y) {
    // Literal of 3 nibbles in 2 bytes (a word: no padding), a run of 2.
    data.insert(data.end(), {0, 3, static_cast<uint8_t>(at(0, y) << 4 | at(1, y)),
                             static_cast<uint8_t>(at(2, y) << 4),
                             2, static_cast<uint8_t>(at(3, y) << 4 | at(4, y)), 0, 0});
  }
  data.insert(data.end(), {0, 1});
  return data;
}

BmpShape Rle(uint16_t bits, Bytes data, bool sized = true) {
  BmpShape shape;
  shape.width = kWidth;
  shape.height = kHeight;
  shape.bitCount = bits;
  // Compression 1 is only valid with 8 bits and 2 only with 4, so the depth decides it. The height
  // stays positive, as run-length data runs from the bottom row up.
  shape.compression = bits == 8 ? 1 : 2;
  shape.palette = Palette(16);
  shape.coloursUsed = 16;
  // The size has to be taken before the data is moved out below. Unsized, the header says 0 and
  // the decoder must find the end by itself.
  shape.imageSize = sized ? static_cast<uint32_t>(data.size()) : 0;
  shape.pixels = std::move(data);
  return shape;
}

TEST(BmpFormat, RunLengthEncodedFilesReadAsDefined) {
  const Image expected = PaletteImage(16);
  EXPECT_EQ(DecodeBmp(MakeBmp(Rle(8, Rle8Pixels())), "in.bmp").pixels, expected.pixels);
  EXPECT_EQ(DecodeBmp(MakeBmp(Rle(4, Rle4Pixels())), "in.bmp").pixels, expected.pixels);
  // Without a size in the header, and with the end of bitmap missing after
  // every pixel was painted.
  Bytes unterminated = Rle8Pixels();
  // Drops the final 0 1. The last row's end of line is still there, and every pixel has been
  // painted by then.
  unterminated.resize(unterminated.size() - 2);
  EXPECT_EQ(DecodeBmp(MakeBmp(Rle(8, unterminated, false)), "in.bmp").pixels, expected.pixels);

  // A delta (0 2 dx dy) and an early end leave pixels unpainted: they are
  // transparent, the painted ones opaque.
  const Image skipped = DecodeBmp(MakeBmp(Rle(8, {2, 3, 0, 2, 1, 1, 1, 4, 0, 1})), "in.bmp");
  // A fully painted file reads as RGB, as the comparisons above show; unpainted pixels bring in an
  // alpha channel.
  ASSERT_EQ(skipped.channels, 4);
  Bytes pixels(kWidth * kHeight * 4, 0);
  auto paint = [&](size_t x, size_t y, uint32_t index) {
    const std::array<uint8_t, 3> rgb = Entry(index);
    std::copy(rgb.begin(), rgb.end(), &pixels[(y * kWidth + x) * 4]);
    pixels[(y * kWidth + x) * 4 + 3] = 255;
  };
  // The run 2 3 paints x = 0 and 1 of the bottom row and leaves the position at x = 2. The delta 1
  // 1 moves it to x = 3 one row up, where the run 1 4 paints a single pixel before the bitmap
  // ends.
  paint(0, kHeight - 1, 3);
  paint(1, kHeight - 1, 3);
  paint(3, kHeight - 2, 4);
  EXPECT_EQ(skipped.pixels, pixels);
}

TEST(BmpFormat, ProfileAndResolutionAreRead) {
  const Bytes profile = MakeIccProfile(300);
  for (bool inGap : {false, true}) {
    SCOPED_TRACE(inGap ? "profile before the pixels" : "profile after the pixels");
    for (bool topDown : {false, true}) {
      BmpShape shape = Masked(24, 0, {}, 124, topDown);
      shape.profile = profile;
      shape.profileInGap = inGap;
      // The gap of 320 leaves room for the profile ahead of the pixels. The gap of 6 still moves
      // the pixels away from the header, so they must be found through the offset in the file
      // header.
      shape.gap = inGap ? 320 : 6;
      shape.xPerMetre = 2835;
      shape.yPerMetre = 5670;
      const Image image = DecodeBmp(MakeBmp(shape), "in.bmp");
      EXPECT_EQ(image.iccProfile, profile);
      EXPECT_EQ(image.pixels, MaskedImage(24, kBgr).pixels);
      // The file counts pixels per metre, the image per centimetre, hence 2835 / 100. The two axes
      // differ so that swapping them would show.
      EXPECT_DOUBLE_EQ(image.metadata.resolution.x, 28.35);
      EXPECT_DOUBLE_EQ(image.metadata.resolution.y, 56.7);
      EXPECT_EQ(image.metadata.resolution.unit, ResolutionUnit::kCentimetre);
    }
  }
}

// Bottom-up and top-down files give the same image whether read from
// memory, from a file where it lies (rows read at their offsets) or through
// a pipe (copied to a temporary file first): 24 and 8 bits, and a V5 file
// whose profile follows the pixels.
TEST(BmpFormat, BottomUpAndTopDownReadAlikeFromMemoryAFileAndAPipe) {
  const Bytes profile = MakeIccProfile(300);
  const std::string path = ::testing::TempDir() + "/velbrook-bmp-ways.bmp";
  for (const bool topDown : {false, true}) {
    BmpShape rgb = Masked(24, 0, {}, 124, topDown);
    rgb.profile = profile;
    rgb.gap = 6;
    BmpShape indexed = Indexed(8, 256);
    if (topDown) {
      // Indexed only builds bottom-up files, so the height and the rows are both replaced here.
      indexed.height = -kHeight;
      indexed.pixels = FileRows([&](int32_t y) { return PackedRow(y, 8, 256); }, true);
    }
    const Variant variants[] = {{"24 bits, profile after", rgb, MaskedImage(24, kBgr)},
                                {"8 bits", indexed, PaletteImage(256)}};
    for (const Variant& variant : variants) {
      SCOPED_TRACE(std::string(variant.name) + (topDown ? ", top-down" : ", bottom-up"));
      const Bytes file = MakeBmp(variant.shape);
      // The stream is a temporary that closes at the end of this statement, so the whole file is
      // on disk before ReadImageFile opens it.
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
      // A pipe can be read only once, so each variant gets its own. It is declared before the
      // source that reads from it and is therefore destroyed after it.
      Pipe pipe(file);
      const std::unique_ptr<ByteSource> stream = ByteSource::OpenDescriptor(pipe.fd(), "pipe");
      const Image read[] = {DecodeBmp(file, "in.bmp"), ReadImageFile(path),
                            ReadWholeImage(*OpenImageSource(*stream))};
      for (const Image& image : read) {
        EXPECT_EQ(image.channels, variant.expected.channels);
        EXPECT_EQ(image.pixels, variant.expected.pixels);
        // The 8-bit variant has no profile, so this also checks that none is made up.
        EXPECT_EQ(image.iccProfile, variant.shape.profile);
      }
    }
  }
  std::remove(path.c_str());
}

// Derives the other layouts from an RGB pattern: a pixel r, g, b becomes r for one channel, r, g
// for two, and r, g, b, g for four. Green serves as alpha, so alpha varies wherever green does.
Image Pattern(int32_t channels) {
  Image image = PatternImage(kWidth, kHeight);
  if (channels == 3) return image;
  Image out = image;
  out.channels = channels;
  out.pixels.clear();
  for (size_t i = 0; i < image.pixels.size(); i += 3) {
    const uint8_t* rgb = &image.pixels[i];
    if (channels <= 2) out.pixels.push_back(rgb[0]);
    if (channels == 4) out.pixels.insert(out.pixels.end(), rgb, rgb + 3);
    if (channels % 2 == 0) out.pixels.push_back(rgb[1]);
  }
  return out;
}

// Offsets of the file header and the DIB header as the format defines them.
constexpr size_t kPixelOffsetAt = 10;
// The DIB header starts right after the 14-byte file header. The height lies 8 bytes into it, the
// bit count 14, the compression 16 and the red mask 40, with the green, blue and alpha masks
// following at steps of 4.
constexpr size_t kHeaderSizeAt = 14;
constexpr size_t kHeightAt = 22;
constexpr size_t kBitCountAt = 28;
constexpr size_t kCompressionAt = 30;
constexpr size_t kRedMaskAt = 54;

TEST(BmpFormat, WrittenFilesAreTheCommonVariants) {
  struct Case {
    int32_t channels;
    uint32_t headerSize;
    uint16_t bitCount;
    uint32_t compression;
    int32_t readsAs;
  };
  // Gray as 8 bits with a gray palette, RGB as 24 bits, alpha as 32 with
  // masks in a V4 header; gray and alpha read back as RGBA.
  const Case cases[] = {{1, 40, 8, 0, 1}, {3, 40, 24, 0, 3}, {4, 108, 32, 3, 4}, {2, 108, 32, 3, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    const Image image = Pattern(c.channels);
    const Bytes bmp = EncodeBmp(image, "out.bmp");
    EXPECT_EQ(BmpU32(bmp, kHeaderSizeAt), c.headerSize);
    EXPECT_EQ(BmpU16(bmp, kBitCountAt), c.bitCount);
    EXPECT_EQ(BmpU32(bmp, kCompressionAt), c.compression);
    EXPECT_EQ(static_cast<int32_t>(BmpU32(bmp, kHeightAt)), kHeight);  // bottom-up
    // The first pixel in the file is the bottom row's first, B G R (A).
    const uint8_t* bottom = &image.pixels[static_cast<size_t>((kHeight - 1) * kWidth * c.channels)];
    const size_t pixels = BmpU32(bmp, kPixelOffsetAt);
    // With one or two channels, bottom[2] would belong to the next pixel, so the byte order is
    // checked for colour images only.
    if (c.channels == 3 || c.channels == 4) {
      EXPECT_EQ(bmp[pixels], bottom[2]);
      EXPECT_EQ(bmp[pixels + 2], bottom[0]);
    }
    if (c.bitCount == 32) {
      // Alpha is the last channel in both layouts written at 32 bits: index 1 of gray and alpha,
      // index 3 of RGBA.
      EXPECT_EQ(bmp[pixels + 3], bottom[c.channels - 1]);
      for (size_t i = 0; i < kBgra.size(); ++i) EXPECT_EQ(BmpU32(bmp, kRedMaskAt + 4 * i), kBgra[i]);
    }
    const Image back = DecodeBmp(bmp, "out.bmp");
    // A fatal check, because the comparison below indexes the pixels as four to a pixel.
    ASSERT_EQ(back.channels, c.readsAs);
    if (c.channels == 2) {
      for (size_t i = 0; i < image.pixels.size() / 2; ++i) {
        // Gray must come back in the red and blue channels, and the alpha beside it in the fourth.
        EXPECT_EQ(back.pixels[4 * i], image.pixels[2 * i]);
        EXPECT_EQ(back.pixels[4 * i + 2], image.pixels[2 * i]);
        EXPECT_EQ(back.pixels[4 * i + 3], image.pixels[2 * i + 1]);
      }
    } else {
      EXPECT_EQ(back.pixels, image.pixels);
    }
  }
}

TEST(BmpFormat, WrittenProfileAndResolutionReadBack) {
  Image image = Pattern(3);
  image.iccProfile = MakeIccProfile(500);
  image.metadata.resolution = {300, 300, ResolutionUnit::kInch};
  const Bytes bmp = EncodeBmp(image, "out.bmp");
  // The profile is what calls for the V5 header; the same RGB layout without one is written with a
  // 40-byte header.
  EXPECT_EQ(BmpU32(bmp, kHeaderSizeAt), 124u);
  EXPECT_EQ(BmpU32(bmp, 38), 11811u);  // 300 / 0.0254 pixels a metre
  const Image back = DecodeBmp(bmp, "out.bmp");
  EXPECT_EQ(back.iccProfile, image.iccProfile);
  EXPECT_EQ(back.pixels, image.pixels);
  // The value read is per centimetre. Rounding to whole pixels a metre turns 300 an inch into
  // 118.11 * 2.54 = 299.9994, hence the tolerance.
  EXPECT_NEAR(back.metadata.resolution.x * 2.54, 300, 0.01);
}

// Besides the kind, a refusal must contain the text in `says`, so that a file refused for some
// other reason does not pass.
struct Refusal {
  const char* name;
  Bytes bytes;
  ImageProblem kind;
  const char* says;
};

// Width, height and depth are only claimed: the data is stored as given and may be far too short
// for them. Depths up to 8 get a full palette, so a missing palette is not what such a file is
// refused for.
BmpShape Claiming(int32_t width, int32_t height, uint16_t bits, uint32_t compression, Bytes data) {
  BmpShape shape;
  shape.width = width;
  shape.height = height;
  shape.bitCount = bits;
  shape.compression = compression;
  if (bits <= 8) shape.palette = Palette(1u << bits);
  shape.pixels = std::move(data);
  return shape;
}

std::vector<Refusal> Refusals() {
  BmpShape headerOf64 = Masked(24, 0, {});
  headerOf64.headerSize = 64;  // OS/2 2.x
  // Red and green both claim the bits 0x00FF00. In the next shape the red mask 0xF0F000 lacks bits
  // 16 to 19.
  BmpShape overlapping = Masked(32, 3, {0xFFFF00, 0x00FF00, 0x0000FF});
  BmpShape holed = Masked(32, 3, {0xF0F000, 0x000F00, 0x0000FF});
  BmpShape farAway = Masked(24, 0, {});
  farAway.gap = 2 << 20;
  BmpShape hugeProfile = Masked(24, 0, {}, 124);
  hugeProfile.profile = MakeIccProfile(200);
  Bytes bmp = MakeBmp(hugeProfile);
  // BmpShape has no field for a false profile size, so the finished bytes are changed instead.
  // This is the highest byte of the little-endian field, and 0x40 there adds 0x40000000.
  bmp[14 + 116 + 3] = 0x40;  // the V5 profile size field: 1 GiB
  Bytes truncatedRle = Rle8Pixels();
  // Eight bytes hold the first literal and one run, so the data stops after four pixels of the
  // bottom row.
  truncatedRle.resize(8);
  Bytes cutPalette = MakeBmp(Indexed(8, 256));
  // Headers and palette take 14 + 40 + 256 * 4 = 1078 bytes. Cut at 300, the file keeps 246 bytes
  // of palette, not even 62 entries.
  cutPalette.resize(300);
  // The overruns are small on purpose. Two runs of 3 make 6 pixels in a row of 5, and a delta of 4
  // after 2 pixels reaches x = 6. A delta of 4 rows leaves an image of 3. The 500 deltas of 0 0
  // consume data without moving, so the decoder must stop when the data ends.
  return {
      {"pixel data cut short", [] { Bytes b = MakeBmp(Masked(24, 0, {})); b.resize(b.size() - 5); return b; }(),
       ImageProblem::kDamaged, "truncated pixel data"},
      {"30000 x 30000 in a few bytes", MakeBmp(Claiming(30000, 30000, 24, 0, Bytes(16, 1))),
       ImageProblem::kDamaged, "truncated pixel data"},
      {"a palette cut short", cutPalette, ImageProblem::kDamaged, "truncated palette"},
      {"RLE bomb: 20000 x 20000 ended at once", MakeBmp(Claiming(20000, 20000, 8, 1, {0, 1})),
       ImageProblem::kDamaged, "refused as a bomb"},
      {"RLE data ending before its image", MakeBmp(Rle(8, truncatedRle, false)), ImageProblem::kDamaged,
       "truncated RLE data"},
      {"endless no-op deltas", MakeBmp(Rle(8, [] { Bytes d; for (int i = 0; i < 500; ++i) d.insert(d.end(), {0, 2, 0, 0}); return d; }(), false)),
       ImageProblem::kDamaged, "truncated RLE data"},
      {"side above the engine's largest", MakeBmp(Claiming(536870912, 2, 24, 0, Bytes(240000, 1))),
       ImageProblem::kUnsupported, "each side must be"},
      {"OS/2 2.x header", MakeBmp(headerOf64), ImageProblem::kUnsupported, "DIB header of 64 bytes"},
      {"embedded PNG", MakeBmp(Claiming(5, 3, 0, 5, Bytes(60, 1))), ImageProblem::kUnsupported,
       "JPEG or PNG"},
      {"64 bits a pixel", MakeBmp(Claiming(5, 3, 64, 0, Bytes(144, 1))), ImageProblem::kUnsupported,
       "64 bits"},
      {"7 bits a pixel", MakeBmp(Claiming(5, 3, 7, 0, Bytes(24, 1))), ImageProblem::kDamaged,
       "7 bits a pixel"},
      {"RLE8 of 4 bits", MakeBmp(Claiming(5, 3, 4, 1, {0, 1})), ImageProblem::kDamaged, "compression 1"},
      {"overlapping masks", MakeBmp(overlapping), ImageProblem::kDamaged, "colour masks"},
      {"a mask with a hole", MakeBmp(holed), ImageProblem::kDamaged, "colour masks"},
      {"pixels 2 MiB away", MakeBmp(farAway), ImageProblem::kDamaged, "bytes after"},
      {"a profile of 1 GiB", bmp, ImageProblem::kDamaged, "ICC profile is too large"},
      // The image is 5 x 3: every row holds 5 pixels, and there are 3 rows.
      {"an RLE run past its row", MakeBmp(Rle(8, {3, 1, 3, 1, 0, 0, 0, 1})), ImageProblem::kDamaged,
       "paints past the end of row 1 of 3; refused as a bomb"},
      {"RLE literals past their row", MakeBmp(Rle(8, {0, 6, 1, 2, 3, 4, 5, 6, 0, 1})),
       ImageProblem::kDamaged, "paints past the end of row 1"},
      {"an RLE4 run past its row", MakeBmp(Rle(4, {6, 0x12, 0, 1})), ImageProblem::kDamaged,
       "paints past the end of row 1"},
      {"an RLE move past the image", MakeBmp(Rle(8, {0, 2, 1, 4, 0, 1})), ImageProblem::kDamaged,
       "refused as a bomb"},
      {"an RLE move past its row", MakeBmp(Rle(8, {2, 1, 0, 2, 4, 0, 0, 1})), ImageProblem::kDamaged,
       "refused as a bomb"},
  };
}

TEST(BmpFormat, DamagedUnsupportedAndHostileFilesAreRefusedWithTheirKind) {
  for (const Refusal& refusal : Refusals()) {
    SCOPED_TRACE(refusal.name);
    try {
      DecodeBmp(refusal.bytes, "in.bmp");
      // Reached only when decoding succeeds, which is the failure here. An exception of another
      // type is not caught below and fails the test as well.
      ADD_FAILURE() << "read";
    } catch (const ImageError& error) {
      const std::string message = error.what();
      EXPECT_EQ(error.problem, refusal.kind) << message;
      // The file's name must open the message, not merely occur in it.
      EXPECT_EQ(message.rfind("in.bmp: ", 0), 0u) << message;
      EXPECT_NE(message.find(refusal.says), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos);
    }
  }
}

TEST(BmpFormat, WritingRefusesWhatBmpCannotHold) {
  ImageInfo deep;
  deep.width = 4;
  deep.height = 4;
  deep.channels = 3;
  deep.bitDepth = 16;
  VectorSink sink;
  EXPECT_THROW(OpenBmpSink(deep, sink, "out.bmp"), ImageError);
  // Copied from the first case with the depth put back to 8, so that the size is the only thing
  // left to refuse. Both refusals must come from opening the sink, before any row is supplied, so
  // no pixels of this image are needed.
  ImageInfo huge = deep;
  huge.bitDepth = 8;
  huge.channels = 4;
  huge.width = 32767;
  huge.height = 32767;  // 2^32 - 262139 bytes of pixels: with the profile, beyond 32-bit sizes
  huge.iccProfile = MakeIccProfile(300000);
  EXPECT_THROW(OpenBmpSink(huge, sink, "out.bmp"), ImageError);
}

}  // namespace
