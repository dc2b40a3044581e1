// JPEG decoding and encoding: the quality setting, gray kept gray,
// unsupported kinds told from damaged files, the Exif
// block copied as it is, the ICC profile in one or several APP2 chunks, and
// XMP, IPTC, comments and density carried.
#include <gtest/gtest.h>

#include <cstdlib>

#include "FormatFixtures.h"
#include "JpegFormat.h"
#include "Messages.h"

using namespace velbrook::imageio;

namespace {

constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kApp2 = 0xE2;

Bytes ExifPayload() {
  Bytes payload = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8};
  for (int i = 0; i < 300; ++i) payload.push_back(static_cast<uint8_t>(i));
  return payload;
}

int LargestDifference(const Bytes& a, const Bytes& b) {
  int largest = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    largest = std::max(largest, std::abs(int{a[i]} - int{b[i]}));
  }
  return largest;
}

TEST(JpegFormat, RoundTripIsCloseAndDeterministic) {
  const Image image = GradientImage(64, 48);
  const Bytes file = EncodeJpeg(image, 95, "out.jpg");
  ASSERT_TRUE(LooksLikeJpeg(file));
  EXPECT_EQ(EncodeJpeg(image, 95, "out.jpg"), file);
  const Image decoded = DecodeJpeg(file, "out.jpg");
  EXPECT_EQ(decoded.width, 64);
  EXPECT_EQ(decoded.height, 48);
  EXPECT_EQ(decoded.channels, 3);
  ASSERT_EQ(decoded.pixels.size(), image.pixels.size());
  EXPECT_LE(LargestDifference(decoded.pixels, image.pixels), 6);
  EXPECT_TRUE(decoded.exif.empty());
  EXPECT_TRUE(decoded.iccProfile.empty());
}

// Samples of a gradient with noise, so that every block has coefficients
// of its own.
Bytes NoisySamples(size_t count) {
  Bytes samples(count);
  uint32_t state = 12345;
  for (size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    samples[i] = static_cast<uint8_t>(i % 251 / 2 + (state >> 25));
  }
  return samples;
}

// The file with its scans from the `keep`-th on left out and its end
// marker after the rest: a valid file whose progression stops early, which
// libjpeg decodes with block smoothing (each block's first coefficients
// guessed from its neighbours' DC, rows above and below).
Bytes FirstScans(const Bytes& jpeg, int keep) {
  int seen = 0;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    // Entropy-coded data stuffs a zero after 0xFF, so 0xFF 0xDA is a scan's start.
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA && ++seen > keep) {
      Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(i));
      cut.insert(cut.end(), {0xFF, 0xD9});
      return cut;
    }
  }
  ADD_FAILURE() << "fewer scans than " << keep;
  return jpeg;
}

// A progressive file's coefficients are given back as its rows are read,
// never while libjpeg still needs them: the pixels are libjpeg's own, for
// images many pages of coefficients high and wide, complete or smoothed.
TEST(JpegFormat, ProgressiveFilesDecodeAsLibjpegDecodesThem) {
  const struct {
    int components;
    bool fullChroma;
    int scans;  // kept; 0 for all
  } cases[] = {{1, false, 0}, {3, false, 0}, {3, true, 0}, {3, false, 3}, {1, false, 2}};
  constexpr int32_t kWidth = 600;
  constexpr int32_t kHeight = 400;
  for (const auto& test : cases) {
    SCOPED_TRACE(std::to_string(test.components) + (test.fullChroma ? " 4:4:4" : "") +
                 " scans " + std::to_string(test.scans));
    const Bytes samples =
        NoisySamples(static_cast<size_t>(kWidth * kHeight * test.components));
    Bytes file = MakeJpeg(kWidth, kHeight, test.components, samples, 92,
                          /*progressive=*/true, test.fullChroma);
    if (test.scans > 0) file = FirstScans(file, test.scans);
    const Image decoded = DecodeJpeg(file, "p.jpg");
    EXPECT_EQ(decoded.channels, test.components);
    EXPECT_TRUE(decoded.pixels == DecodeWithLibjpeg(file));
  }
}

TEST(JpegFormat, QualityChoosesTheQuantisationTables) {
  const Image image = GradientImage(16, 16);
  // At 100 every divisor is 1; at 50 the table is the standard one, whose
  // first luminance entry is 16.
  for (uint16_t value : LuminanceTable(EncodeJpeg(image, 100, "out.jpg"))) {
    EXPECT_EQ(value, 1);
  }
  EXPECT_EQ(LuminanceTable(EncodeJpeg(image, 50, "out.jpg"))[0], 16);
  EXPECT_EQ(LuminanceTable(EncodeJpeg(image, kDefaultJpegQuality, "o.jpg"))[0],
            3);  // 16 * (200 - 2 * 92) / 100, rounded
  for (int quality : {0, 101}) {
    EXPECT_THROW(EncodeJpeg(image, quality, "out.jpg"), ImageError);
  }
}

// The number of components in the start-of-frame segment (0xFFC0): the
// frame header's length, precision, height and width come before it.
int FrameComponents(const Bytes& jpeg) {
  for (size_t at = 2; at + 9 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xC0) return jpeg[at + 9];
  }
  return 0;
}

TEST(JpegFormat, GrayStaysGray) {
  const Bytes gray = GradientImage(24, 8).pixels;  // any 8-bit samples
  const Bytes samples(gray.begin(), gray.begin() + 24 * 8);
  const Image decoded = DecodeJpeg(MakeJpeg(24, 8, 1, samples, 100), "g.jpg");
  EXPECT_EQ(decoded.channels, 1);
  ASSERT_EQ(decoded.pixels.size(), samples.size());
  EXPECT_LE(LargestDifference(decoded.pixels, samples), 2);

  const Bytes written = EncodeJpeg(decoded, 100, "out.jpg");
  EXPECT_EQ(FrameComponents(written), 1);
  EXPECT_EQ(FrameComponents(EncodeJpeg(GradientImage(8, 8), 90, "rgb.jpg")), 3);
  EXPECT_LE(LargestDifference(DecodeJpeg(written, "out.jpg").pixels, decoded.pixels), 2);
}

TEST(JpegFormat, KeepsTheProfileThatFitsThePixels) {
  const Bytes gray = MakeJpeg(4, 4, 1, Bytes(16, 77), 90);
  const Bytes rgbProfile = MakeIccProfile(200);
  const Bytes grayProfile = MakeIccProfile(200, "GRAY");
  EXPECT_EQ(DecodeJpeg(InsertMarker(gray, kApp2, IccMarkerPayload(grayProfile)), "in.jpg")
                .iccProfile,
            grayProfile);
  EXPECT_TRUE(DecodeJpeg(InsertMarker(gray, kApp2, IccMarkerPayload(rgbProfile)), "in.jpg")
                  .iccProfile.empty());
  const Bytes rgb = EncodeJpeg(GradientImage(4, 4), 90, "rgb.jpg");
  EXPECT_TRUE(DecodeJpeg(InsertMarker(rgb, kApp2, IccMarkerPayload(grayProfile)), "in.jpg")
                  .iccProfile.empty());
}

// The first start-of-frame segment changed: its marker code (0xFFC0 for
// baseline, 0xFFC3 for lossless) or its sample precision, the byte after
// the segment's length.
Bytes WithFrame(Bytes file, uint8_t code, uint8_t precision) {
  for (size_t at = 2; at + 4 < file.size(); ++at) {
    if (file[at] == 0xFF && file[at + 1] == 0xC0) {
      file[at + 1] = code;
      file[at + 4] = precision;
      break;
    }
  }
  return file;
}

// A valid file of a kind this library does not read is "unsupported"; a
// broken one is damaged. Each message says which, and what to do.
TEST(JpegFormat, TellsUnsupportedFromDamaged) {
  const Bytes plain = EncodeJpeg(GradientImage(8, 8), 90, "in.jpg");
  struct Case {
    const char* what;
    Bytes file;
    ImageProblem problem;
    const char* message;
  };
  const Case cases[] = {
      {"12 bits per sample", WithFrame(plain, 0xC0, 12), ImageProblem::kUnsupported,
       "x.jpg: the image has more than 8 bits per sample; the filter works on 8 "
       "bits, convert it first"},
      {"lossless", WithFrame(plain, 0xC3, 8), ImageProblem::kUnsupported,
       "x.jpg: unsupported kind of JPEG file (a lossless or hierarchical JPEG); convert it "
       "to a baseline or progressive JPEG first"},
      {"cut inside its header", Bytes(plain.begin(), plain.begin() + 100),
       ImageProblem::kDamaged,
       "x.jpg: corrupt or truncated JPEG file (the data ends before the image does)"},
      {"cut inside its scan", Bytes(plain.begin(), plain.end() - 10), ImageProblem::kDamaged,
       "x.jpg: corrupt or truncated JPEG file (the data ends before the image does)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      DecodeJpeg(c.file, "x.jpg");
      ADD_FAILURE() << "accepted";
    } catch (const ImageError& e) {
      EXPECT_EQ(e.problem, c.problem);
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

TEST(JpegFormat, CopiesTheExifBlockAsItIs) {
  const Bytes plain = EncodeJpeg(GradientImage(16, 16), 90, "in.jpg");
  // An XMP block is APP1 too, and is not Exif.
  const Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0};
  const Bytes camera =
      InsertMarker(InsertMarker(plain, kApp1, ExifPayload()), kApp1, xmp);

  const Image decoded = DecodeJpeg(camera, "in.jpg");
  EXPECT_EQ(decoded.exif, ExifPayload());

  const Bytes written = EncodeJpeg(decoded, 90, "out.jpg");
  EXPECT_EQ(MarkerPayloads(written, kApp1), std::vector<Bytes>{ExifPayload()});
  // Exif comes first, with no JFIF header in front of it.
  EXPECT_EQ(MarkerCodes(written).front(), kApp1);
  EXPECT_EQ(DecodeJpeg(written, "out.jpg").exif, ExifPayload());
}

// XMP in APP1 under its namespace header, IPTC in Photoshop's APP13
// resource 0x0404, comments in COM: read, and written back the same way.
TEST(JpegFormat, CarriesXmpIptcCommentsAndDensity) {
  const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  const Bytes xmp = Join({{'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b',
                           'e', '.', 'c', 'o', 'm', '/', 'x', 'a', 'p', '/', '1', '.', '0', '/', 0},
                          Bytes(packet.begin(), packet.end())});
  const Bytes iptc = {0x1C, 0x02, 0x78, 0x00, 0x03, 'c', 'a', 't'};  // 2:120 caption
  const Bytes photoshop = Join({{'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0,
                                 '8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, 8},
                                iptc});
  const Bytes comment = {'h', 'e', 'l', 'l', 'o'};
  Bytes file = EncodeJpeg(GradientImage(16, 16), 90, "in.jpg");
  file = InsertMarker(InsertMarker(InsertMarker(file, 0xFE, comment), 0xED, photoshop), kApp1,
                      xmp);

  Image decoded = DecodeJpeg(file, "in.jpg");
  EXPECT_EQ(decoded.metadata.xmp, packet);
  EXPECT_EQ(decoded.metadata.iptc, iptc);
  EXPECT_EQ(decoded.metadata.comments, std::vector<std::string>{"hello"});

  decoded.metadata.resolution = {300, 150, ResolutionUnit::kInch};
  const Bytes written = EncodeJpeg(decoded, 90, "out.jpg");
  EXPECT_EQ(MarkerPayloads(written, kApp1), std::vector<Bytes>{xmp});
  EXPECT_EQ(MarkerPayloads(written, 0xED), std::vector<Bytes>{photoshop});
  EXPECT_EQ(MarkerPayloads(written, 0xFE), std::vector<Bytes>{comment});
  // JFIF: "JFIF\0", version, then the unit (1: per inch) and the densities.
  const std::vector<Bytes> jfif = MarkerPayloads(written, 0xE0);
  ASSERT_EQ(jfif.size(), 1u);
  EXPECT_EQ(Bytes(jfif[0].begin() + 7, jfif[0].begin() + 12), (Bytes{1, 1, 44, 0, 150}));
  EXPECT_EQ(DecodeJpeg(written, "out.jpg").metadata.resolution.y, 150);
}

TEST(JpegFormat, KeepsTheProfileInOneOrSeveralChunks) {
  // One APP2 marker holds 65519 bytes of profile after its 14-byte header.
  for (const auto& [length, chunks] :
       {std::pair<size_t, size_t>{700, 1}, {65519, 1}, {150000, 3}}) {
    SCOPED_TRACE(length);
    Image image = GradientImage(16, 16);
    image.iccProfile = MakeIccProfile(length);
    const Bytes written = EncodeJpeg(image, 90, "out.jpg");
    EXPECT_EQ(MarkerPayloads(written, kApp2).size(), chunks);
    EXPECT_EQ(DecodeJpeg(written, "out.jpg").iccProfile, image.iccProfile);
  }
}

std::vector<std::string> gWarnings;
void KeepWarning(const std::string& line) { gWarnings.push_back(line); }

// A marker's payload holds at most 65533 bytes: an XMP packet (after its
// 29-byte namespace), IPTC data or an Exif block beyond that is left out
// with one warning that names --strip, and the rest is written.
TEST(JpegFormat, MetadataLargerThanAMarkerIsLeftOutWithAWarning) {
  SetWarningSink(KeepWarning);
  const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>" + std::string(70000, ' ') +
                             "</x:xmpmeta>";
  Image image = GradientImage(16, 16);
  image.metadata.xmp = packet;
  image.metadata.comments = {"kept"};
  Image exif = GradientImage(16, 16);
  exif.exif = ExifPayload();
  exif.exif.resize(65534, 0);
  for (const Image& c : {image, exif}) {
    gWarnings.clear();
    const Image back = DecodeJpeg(EncodeJpeg(c, 90, "out.jpg"), "out.jpg");
    EXPECT_TRUE(back.metadata.xmp.empty());
    EXPECT_TRUE(back.exif.empty());
    EXPECT_EQ(back.metadata.comments, c.metadata.comments);
    ASSERT_EQ(gWarnings.size(), 1u);
    EXPECT_NE(gWarnings[0].find("out.jpg: the "), std::string::npos) << gWarnings[0];
    EXPECT_NE(gWarnings[0].find("--strip"), std::string::npos) << gWarnings[0];
  }
  SetWarningSink(nullptr);
}

TEST(JpegFormat, ChecksTheDeclaredSize) {
  const SizeCheck refuse = [](int32_t width, int32_t height) {
    throw ImageError(std::to_string(width) + "," + std::to_string(height));
  };
  try {
    DecodeJpeg(EncodeJpeg(GradientImage(30, 20), 50, "s.jpg"), "s.jpg",
               refuse);
    ADD_FAILURE() << "accepted";
  } catch (const ImageError& e) {
    EXPECT_STREQ(e.what(), "30,20");
  }
}

}  // namespace
