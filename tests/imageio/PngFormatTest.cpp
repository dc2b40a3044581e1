// PNG decoding and encoding: exact round trips of every channel layout,
// gray kept and palettes expanded, alpha and 16-bit samples, the ICC
// profile, the metadata chunks, palette output, the size bound applied
// before any pixel memory is taken, and rows read and written one band at
// a time giving what the whole image gives.
#include <gtest/gtest.h>
#include <png.h>

#include "FormatFixtures.h"
#include "PngFormat.h"
#include "RowSink.h"

using namespace velbrook::imageio;

namespace {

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
  shape.rows = {1, 2, 3, 4, 5, 6};
  shape.iccProfile = MakeIccProfile(3000);
  EXPECT_EQ(DecodePng(MakePng(shape), "in.png").iccProfile, shape.iccProfile);
}

TEST(PngFormat, KeepsTheProfileThatFitsThePixels) {
  PngShape gray;
  gray.colorType = PNG_COLOR_TYPE_GRAY;
  gray.rows = {9};
  gray.iccProfile = MakeIccProfile(300, "GRAY");
  const Image decoded = DecodePng(MakePng(gray), "in.png");
  EXPECT_EQ(decoded.pixels, (Bytes{9}));
  EXPECT_EQ(decoded.iccProfile, gray.iccProfile);
  // Written as RGB, a gray profile would describe the wrong data.
  Image rgb = PatternImage(1, 1);
  rgb.iccProfile = gray.iccProfile;
  EXPECT_TRUE(PngChunks(EncodePng(rgb, "out.png"), "iCCP").empty());
  EXPECT_EQ(PngChunks(EncodePng(decoded, "out.png"), "iCCP").size(), 1u);
}

struct Expansion {
  const char* what;
  PngShape shape;
  int32_t channels;
  Bytes pixels;  // as decoded
};

std::vector<Expansion> Expansions() {
  std::vector<Expansion> cases;
  PngShape gray8;
  gray8.width = 3;
  gray8.height = 2;
  gray8.colorType = PNG_COLOR_TYPE_GRAY;
  gray8.rows = {0, 128, 255, 7, 8, 9};
  cases.push_back({"8-bit gray", gray8, 1, {0, 128, 255, 7, 8, 9}});

  PngShape gray1 = gray8;
  gray1.bitDepth = 1;
  gray1.rows = {0b10100000, 0b01000000};  // each row padded to a byte
  cases.push_back({"1-bit gray", gray1, 1, {255, 0, 255, 0, 255, 0}});

  PngShape gray4 = gray8;
  gray4.bitDepth = 4;
  gray4.rows = {0x0F, 0x80, 0x12, 0x30};  // 0 15 8 | 1 2 3 (times 17)
  cases.push_back({"4-bit gray", gray4, 1, {0, 255, 136, 17, 34, 51}});

  PngShape palette8 = gray8;
  palette8.colorType = PNG_COLOR_TYPE_PALETTE;
  palette8.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  palette8.rows = {2, 0, 1, 1, 1, 2};
  cases.push_back({"8-bit palette", palette8, 3,
                   {70, 80, 90, 10, 20, 30, 40, 50, 60,
                    40, 50, 60, 40, 50, 60, 70, 80, 90}});

  PngShape palette2 = palette8;
  palette2.bitDepth = 2;
  palette2.rows = {0b10000100, 0b01011000};  // 2 0 1 | 1 1 2
  cases.push_back({"2-bit palette", palette2, 3, cases.back().pixels});

  PngShape interlaced;
  interlaced.width = 9;
  interlaced.height = 9;
  interlaced.interlaced = true;
  const Image pattern = PatternImage(9, 9);
  interlaced.rows = pattern.pixels;
  cases.push_back({"interlaced RGB", interlaced, 3, pattern.pixels});

  // tRNS makes alpha: for a gray image, the one transparent gray value.
  PngShape grayKey = gray8;
  grayKey.transparency = {8};  // the gray value 8
  cases.push_back({"gray with tRNS", grayKey, 2, {0, 255, 128, 255, 255, 255,
                                                  7, 255, 8, 0, 9, 255}});
  PngShape paletteAlpha = palette8;
  paletteAlpha.transparency = {0, 128};  // entry 2 opaque past the chunk's end
  cases.push_back({"palette with tRNS", paletteAlpha, 4,
                   {70, 80, 90, 255, 10, 20, 30, 0, 40, 50, 60, 128,
                    40, 50, 60, 128, 40, 50, 60, 128, 70, 80, 90, 255}});
  PngShape rgba = gray8;
  rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  rgba.rows = PatternImage(3, 2).pixels;
  rgba.rows.resize(24);
  cases.push_back({"RGBA", rgba, 4, rgba.rows});
  PngShape grayAlpha = gray8;
  grayAlpha.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
  grayAlpha.rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  cases.push_back({"gray and alpha", grayAlpha, 2, grayAlpha.rows});

  // 16-bit samples, big-endian, round to the nearest of 255 steps: 0x8080
  // is 128 exactly, 0x807F just below it, 0x0080 and 0x0081 either side
  // of one half.
  PngShape deep = gray8;
  deep.bitDepth = 16;
  deep.rows = {0x00, 0x00, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x7F, 0x00, 0x80, 0x00, 0x81};
  cases.push_back({"16-bit gray", deep, 1, {0, 255, 128, 128, 0, 1}});
  PngShape deepRgb = deep;
  deepRgb.colorType = PNG_COLOR_TYPE_RGB;
  deepRgb.width = 1;
  deepRgb.height = 1;
  deepRgb.rows = {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00};  // 4660, 43981, 65280
  cases.push_back({"16-bit RGB", deepRgb, 3, {18, 171, 254}});
  return cases;
}

TEST(PngFormat, DecodesEveryColourTypeAndDepth) {
  for (const Expansion& c : Expansions()) {
    SCOPED_TRACE(c.what);
    const Image decoded = DecodePng(MakePng(c.shape), "in.png");
    EXPECT_EQ(decoded.channels, c.channels);
    EXPECT_EQ(decoded.width, static_cast<int32_t>(c.shape.width));
    EXPECT_EQ(decoded.pixels, c.pixels);
    EXPECT_EQ(decoded.fileBitDepth, c.shape.bitDepth == 16 ? 16 : 8);
    // Written back as it was decoded, whatever the layout.
    const Image again = DecodePng(EncodePng(decoded, "out.png"), "out.png");
    EXPECT_EQ(again.channels, c.channels);
    EXPECT_EQ(again.pixels, c.pixels);
  }
}

TEST(PngFormat, KeepsThePaletteWhenAsked) {
  PngShape shape;
  shape.width = 4;
  shape.colorType = PNG_COLOR_TYPE_PALETTE;
  shape.palette = {0, 0, 0, 250, 250, 250, 200, 0, 0};
  shape.transparency = {255, 255, 0};
  shape.rows = {0, 1, 2, 1};
  Image image = DecodePng(MakePng(shape), "in.png");
  ASSERT_EQ(image.palette, (Bytes{0, 0, 0, 255, 250, 250, 250, 255, 200, 0, 0, 0}));
  // A resize's new colours go to the nearest entry.
  image.pixels = {10, 10, 10, 255, 240, 250, 245, 250, 190, 5, 5, 10, 128, 128, 128, 255};
  const Bytes written = EncodePng(image, "out.png", true);
  EXPECT_EQ(written[25], PNG_COLOR_TYPE_PALETTE);  // IHDR's colour type
  EXPECT_EQ(PngChunks(written, "PLTE"), std::vector<Bytes>{shape.palette});
  EXPECT_EQ(PngChunks(written, "tRNS"), (std::vector<Bytes>{{255, 255, 0}}));
  const Image back = DecodePng(written, "out.png");
  EXPECT_EQ(back.pixels, (Bytes{0, 0, 0, 255, 250, 250, 250, 255, 200, 0, 0, 0,
                                250, 250, 250, 255}));
  EXPECT_THROW(EncodePng(PatternImage(2, 2), "out.png", true), ImageError);
}

// eXIf holds the Exif data without JPEG's header; XMP is iTXt under
// "XML:com.adobe.xmp"; pHYs counts pixels per metre.
TEST(PngFormat, CarriesExifTextAndResolution) {
  const Bytes exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
  const std::string key = "XML:com.adobe.xmp";
  const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  const Bytes itxt = Join({Bytes(key.begin(), key.end()),
                           {0, 0, 0, 0, 0},  // no compression, no language
                           Bytes(packet.begin(), packet.end())});
  const Bytes comment = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
  const Bytes author = {'A', 'u', 't', 'h', 'o', 'r', 0, 'm', 'e'};
  const Bytes phys = {0, 0, 0x2E, 0x23, 0, 0, 0x17, 0x12, 1};  // 11811, 5906 per metre
  PngShape shape;
  shape.rows = {1, 2, 3};
  Bytes file = MakePng(shape);
  for (const auto& [type, data] : std::vector<std::pair<const char*, Bytes>>{
           {"eXIf", exif}, {"iTXt", itxt}, {"tEXt", comment}, {"tEXt", author},
           {"pHYs", phys}}) {
    file = InsertPngChunk(file, type, data);
  }
  const Image decoded = DecodePng(file, "in.png");
  EXPECT_EQ(decoded.exif, (Bytes{'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0}));
  EXPECT_EQ(decoded.metadata.xmp, packet);
  EXPECT_EQ(decoded.metadata.comments, std::vector<std::string>{"hi"});
  ASSERT_EQ(decoded.metadata.text.size(), 1u);
  EXPECT_EQ(decoded.metadata.text[0].keyword, "Author");
  EXPECT_EQ(decoded.metadata.text[0].text, "me");
  EXPECT_EQ(decoded.metadata.resolution.unit, ResolutionUnit::kCentimetre);
  EXPECT_DOUBLE_EQ(decoded.metadata.resolution.x, 118.11);

  const Bytes written = EncodePng(decoded, "out.png");
  EXPECT_EQ(PngChunks(written, "eXIf"), std::vector<Bytes>{exif});
  EXPECT_EQ(PngChunks(written, "pHYs"), std::vector<Bytes>{phys});
  EXPECT_EQ(PngChunks(written, "iTXt"), std::vector<Bytes>{itxt});
  EXPECT_EQ(PngChunks(written, "tEXt"), (std::vector<Bytes>{comment, author}));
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
  EXPECT_THROW(DecodePng(WithPngSize(small, 32767, 32767), "big.png", refuse),
               ImageError);
  EXPECT_EQ(seenWidth, 32767);
  EXPECT_EQ(seenHeight, 32767);

  for (const auto& [width, height] :
       {std::pair<uint32_t, uint32_t>{536870912, 1}, {1, 0x7FFFFFFF}}) {
    try {
      DecodePng(WithPngSize(small, width, height), "big.png");
      ADD_FAILURE() << width << " x " << height << " accepted";
    } catch (const ImageError& e) {
      EXPECT_NE(std::string(e.what()).find("each side must be 1 to 536870911"),
                std::string::npos)
          << e.what();
    }
  }
}

// Rows into `out` `band` at a time, each row at a stride of one more
// byte than it takes, so that a reader ignoring the stride is seen.
Bytes ReadInBands(RowSource& source, int32_t band) {
  const ImageInfo& info = source.info();
  const size_t stride = info.RowBytes() + 1;
  Bytes padded(stride * static_cast<size_t>(info.height));
  while (source.nextRow() < info.height) {
    const int32_t count = std::min(band, info.height - source.nextRow());
    source.ReadRows(&padded[stride * static_cast<size_t>(source.nextRow())], stride, count);
  }
  Bytes rows;
  for (size_t at = 0; at < padded.size(); at += stride) {
    rows.insert(rows.end(), &padded[at], &padded[at] + info.RowBytes());
  }
  return rows;
}

// Every layout is read from its source band by band, and gives the pixels
// and metadata of the whole decode: the text before the pixels in the
// header, the text after them once the last row is read. The reader never
// asks its source for a byte past IEND.
TEST(PngFormat, StreamedRowsMatchTheWholeDecode) {
  const Bytes author = {'A', 'u', 't', 'h', 'o', 'r', 0, 'm', 'e'};
  const Bytes title = {'T', 'i', 't', 'l', 'e', 0, 'l', 'a', 't', 'e'};
  for (const Expansion& c : Expansions()) {
    SCOPED_TRACE(c.what);
    const Bytes file = AppendPngChunk(InsertPngChunk(MakePng(c.shape), "tEXt", author), "tEXt",
                                      title);
    const Image whole = DecodePng(file, "in.png");
    Bytes followed = file;
    followed.resize(file.size() + 4096, 0);
    ByteSource input(followed.data(), followed.size(), "in.png");
    const std::unique_ptr<RowSource> source = OpenPngSource(input);
    EXPECT_EQ(source->info().channels, whole.channels);
    EXPECT_EQ(source->info().palette, whole.palette);
    ASSERT_EQ(source->info().metadata.text.size(), 1u);
    EXPECT_EQ(source->info().metadata.text[0].text, "me");
    EXPECT_EQ(ReadInBands(*source, 2), c.pixels);
    ASSERT_EQ(source->info().metadata.text.size(), 2u);
    EXPECT_EQ(source->info().metadata.text[1].text, "late");
    EXPECT_EQ(whole.metadata.text.size(), 2u);
    EXPECT_EQ(input.offset(), file.size());
  }
}

// The Exif data other editors keep in a zTXt "Raw profile type exif"
// chunk (hexadecimal after the profile's name and length) is read as
// Exif, not as text; a text that only claims to be one stays text.
TEST(PngFormat, RawExifProfileTextIsExif) {
  const Bytes exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
  std::string hex = "\nexif\n      10\n";
  for (uint8_t byte : exif) {
    const char digits[] = "0123456789abcdef";
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  hex += "\n";
  const auto withText = [](const std::string& text) {
    const std::string data = std::string("Raw profile type exif") + '\0' + text;
    return InsertPngChunk(MakePng(Expansions()[0].shape), "tEXt", Bytes(data.begin(), data.end()));
  };
  const Image image = DecodePng(withText(hex), "in.png");
  Bytes expected = {'E', 'x', 'i', 'f', 0, 0};
  expected.insert(expected.end(), exif.begin(), exif.end());
  EXPECT_EQ(image.exif, expected);
  EXPECT_TRUE(image.metadata.text.empty());
  const Image notExif = DecodePng(withText("\nexif\n 4\n0102zz\n"), "in.png");
  EXPECT_TRUE(notExif.exif.empty());
  EXPECT_EQ(notExif.metadata.text.size(), 1u);
}

TEST(PngFormat, DamagedRowInTheMiddleFailsThatRow) {
  const Image image = PatternImage(300, 200);  // incompressible: many IDAT chunks
  const Bytes file = WithBrokenMiddleIdat(EncodePng(image, "x"));
  ByteSource input(file.data(), file.size(), "in.png");
  const std::unique_ptr<RowSource> source = OpenPngSource(input);
  Bytes row(source->info().RowBytes());
  try {
    while (source->nextRow() < image.height) source->ReadRows(row.data(), row.size(), 1);
    ADD_FAILURE() << "every row read";
  } catch (const ImageError& e) {
    EXPECT_EQ(e.problem, ImageProblem::kDamaged);
    EXPECT_NE(std::string(e.what()).find("in.png"), std::string::npos) << e.what();
  }
  EXPECT_GT(source->nextRow(), 0);
  EXPECT_LT(source->nextRow(), image.height - 1);
}

// The band-wise writer against the whole image written at once, and
// against libpng reading what it wrote: the same bytes for bands of any
// height, and the pixels back for every 8-bit layout, palette output
// included.
TEST(PngFormat, BandsWrittenGiveTheWholeImageFile) {
  for (const Expansion& c : Expansions()) {
    const bool palette = c.shape.colorType == PNG_COLOR_TYPE_PALETTE;
    if (c.shape.bitDepth != 8 || c.shape.interlaced || (!palette && !c.shape.transparency.empty())) {
      continue;
    }
    SCOPED_TRACE(c.what);
    PngShape shape = c.shape;
    shape.height = 5;  // bands of 2 rows end with a short one
    shape.rows = Join({c.shape.rows, c.shape.rows, Bytes(c.shape.rows.begin(),
                       c.shape.rows.begin() + static_cast<std::ptrdiff_t>(c.shape.rows.size() / 2))});
    const Image image = DecodePng(MakePng(shape), "in.png");
    VectorSink output;
    const std::unique_ptr<RowSink> sink = OpenPngSink(image, palette, output, "out.png");
    const size_t rowBytes = image.RowBytes();
    Bytes padded;
    for (size_t at = 0; at < image.pixels.size(); at += rowBytes) {
      padded.insert(padded.end(), &image.pixels[at], &image.pixels[at] + rowBytes);
      padded.push_back(0xEE);
    }
    for (int32_t y = 0; y < image.height; y += 2) {
      sink->WriteRows(&padded[(rowBytes + 1) * static_cast<size_t>(y)], rowBytes + 1,
                      std::min(2, image.height - y));
    }
    sink->Finish();
    EXPECT_EQ(output.bytes, EncodePng(image, "out.png", palette));
    const Image back = DecodePng(output.bytes, "out.png");
    EXPECT_EQ(back.pixels, image.pixels);
    EXPECT_EQ(back.palette, image.palette);
  }
}

}  // namespace
