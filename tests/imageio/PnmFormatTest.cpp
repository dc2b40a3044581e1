// PPM and PAM samples of every maxval read as 8 bits. The files are spelled
// out here as Netpbm defines them: above maxval 255 each sample takes two
// bytes, the most significant first; every sample v of 0..maxval stands
// for v / maxval of full scale, so its 8-bit value is round(v * 255 /
// maxval), computed below in floating point from that rule.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "FormatFixtures.h"
#include "PnmFormat.h"

using namespace velbrook::imageio;

namespace {

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The samples after the header, one byte each up to maxval 255, two
// (high byte first) above.
Bytes Body(const std::vector<uint32_t>& samples, uint32_t maxval) {
  Bytes body;
  for (uint32_t v : samples) {
    if (maxval > 255) body.push_back(static_cast<uint8_t>(v >> 8));
    body.push_back(static_cast<uint8_t>(v));
  }
  return body;
}

Bytes Ppm(int32_t width, int32_t height, uint32_t maxval, const std::vector<uint32_t>& samples) {
  Bytes file = Text("P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
                    std::to_string(maxval) + "\n");
  const Bytes body = Body(samples, maxval);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

Bytes Pam(int32_t width, int32_t height, int32_t depth, const char* tupleType, uint32_t maxval,
          const std::vector<uint32_t>& samples) {
  Bytes file = Text("P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                    "\nDEPTH " + std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) +
                    "\nTUPLTYPE " + tupleType + "\nENDHDR\n");
  const Bytes body = Body(samples, maxval);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

Bytes Expected(const std::vector<uint32_t>& samples, uint32_t maxval) {
  Bytes out;
  for (uint32_t v : samples) out.push_back(static_cast<uint8_t>(std::floor(v * 255.0 / maxval + 0.5)));
  return out;
}

// Samples that show the byte order (0x1234 is 18, read backwards it would
// be 52), the ends of the range, and the two sides of a rounding step
// (at 65535, 128 rounds down to 0 and 129 up to 1; 0x8080 is 128).
const std::vector<uint32_t> kDeep = {0x1234, 0, 65535, 128, 129, 0x8080, 0xFF00, 0x00FF, 257,
                                     0x7FFF, 0x8000, 65279};

TEST(PnmFormat, SamplesOfEveryMaxvalReadAsEightBits) {
  const std::vector<uint32_t> tenBits = {0, 1023, 511, 512, 2, 3, 1000, 0x0304};
  const std::vector<uint32_t> fourBits = {0, 15, 7, 8, 1, 14};
  struct Case {
    const char* what;
    Bytes file;
    int32_t width, height, channels, fileBits;
    Bytes pixels;
  };
  const Case cases[] = {
      {"P6 RGB 16 bits", Ppm(2, 2, 65535, kDeep), 2, 2, 3, 16, Expected(kDeep, 65535)},
      {"P7 RGB 16 bits", Pam(4, 1, 3, "RGB", 65535, kDeep), 4, 1, 3, 16, Expected(kDeep, 65535)},
      {"P7 gray 16 bits", Pam(3, 4, 1, "GRAYSCALE", 65535, kDeep), 3, 4, 1, 16, Expected(kDeep, 65535)},
      {"P7 gray + alpha 16 bits", Pam(2, 3, 2, "GRAYSCALE_ALPHA", 65535, kDeep), 2, 3, 2, 16,
       Expected(kDeep, 65535)},
      {"P7 RGBA 16 bits", Pam(3, 1, 4, "RGB_ALPHA", 65535, kDeep), 3, 1, 4, 16, Expected(kDeep, 65535)},
      {"P6 maxval 1023", Ppm(1, 2, 1023, {0, 1023, 511, 512, 2, 3}), 1, 2, 3, 10,
       Expected({0, 1023, 511, 512, 2, 3}, 1023)},
      {"P7 gray maxval 1023", Pam(4, 2, 1, "GRAYSCALE", 1023, tenBits), 4, 2, 1, 10,
       Expected(tenBits, 1023)},
      {"P7 gray maxval 15", Pam(3, 2, 1, "GRAYSCALE", 15, fourBits), 3, 2, 1, 4,
       Expected(fourBits, 15)},
      {"P6 maxval 2 (1 is 127.5)", Ppm(1, 1, 2, {0, 1, 2}), 1, 1, 3, 2, {0, 128, 255}},
      {"P6 maxval 255 as it is", Ppm(1, 2, 255, {0, 255, 1, 128, 254, 77}), 1, 2, 3, 8,
       {0, 255, 1, 128, 254, 77}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Image image = DecodePnm(c.file, "in");
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.channels, c.channels);
    EXPECT_EQ(image.fileBitDepth, c.fileBits);
    EXPECT_EQ(image.pixels, c.pixels);
  }
}

TEST(PnmFormat, RefusesMaxvalsOutOfRangeSamplesAboveThemAndShortDeepBodies) {
  struct Case {
    const char* what;
    Bytes file;
    ImageProblem problem;
    std::string message;
  };
  Bytes tooBig = Ppm(1, 1, 1023, {0, 0, 0});
  tooBig.back() = 0x00;
  tooBig[tooBig.size() - 2] = 0x04;  // 1024 in the last sample
  Bytes shortDeep = Ppm(2, 2, 65535, kDeep);
  shortDeep.pop_back();  // half of the last sample is missing
  const Case cases[] = {
      {"maxval 0", Ppm(1, 1, 0, {0, 0, 0}), ImageProblem::kDamaged,
       "in: corrupt or truncated PPM file (its header is malformed: maxval 0 is outside 1 to 65535)"},
      {"maxval 65536", Text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 65536\nENDHDR\n\1\2"),
       ImageProblem::kDamaged, "in: corrupt or truncated PAM file (its header is malformed: maxval 65536 is outside 1 to "
       "65535)"},
      {"sample above maxval 1023", tooBig, ImageProblem::kDamaged,
       "in: corrupt or truncated PPM file (its pixel data is damaged: sample 1024 is above the "
       "maxval 1023)"},
      {"sample above maxval 15", Ppm(1, 1, 15, {1, 16, 2}), ImageProblem::kDamaged,
       "in: corrupt or truncated PPM file (its pixel data is damaged: sample 16 is above the "
       "maxval 15)"},
      {"16-bit body a byte short", shortDeep, ImageProblem::kDamaged,
       "in: corrupt or truncated PPM file (its pixel data ends early: 2 x 2 pixels need 24 bytes, "
       "the file has 23)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      DecodePnm(c.file, "in");
      ADD_FAILURE() << "accepted";
    } catch (const ImageError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
      EXPECT_EQ(error.problem, c.problem);
    }
  }
}

}  // namespace
