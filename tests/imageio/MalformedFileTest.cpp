// Damaged files: every truncation of a valid PNG and JPEG, and damaged
// bytes inside them, give one ImageError line naming the file. Run under
// the sanitizer build this also shows the error paths free what they took.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "FormatFixtures.h"
#include "JpegFormat.h"
#include "Messages.h"
#include "PngFormat.h"

using namespace velbrook::imageio;

namespace {

using Decoder = std::function<Image(const Bytes&, const std::string&)>;

struct Format {
  const char* name;
  Bytes file;
  Decoder decode;
};

std::vector<Format> Formats() {
  Image image = PatternImage(21, 13);
  image.iccProfile = MakeIccProfile(400);
  Image withExif = image;
  withExif.exif = {'E', 'x', 'i', 'f', 0, 0, 1, 2, 3};
  return {
      {"PNG", EncodePng(image, "x"),
       [](const Bytes& b, const std::string& n) { return DecodePng(b, n); }},
      {"JPEG", EncodeJpeg(withExif, 80, "x"),
       [](const Bytes& b, const std::string& n) { return DecodeJpeg(b, n); }},
  };
}

void ExpectOneLineError(const Format& format, const Bytes& file,
                        const std::string& what) {
  try {
    format.decode(file, "broken.file");
    ADD_FAILURE() << format.name << " " << what << ": accepted";
  } catch (const ImageError& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind("broken.file: ", 0), 0u) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

std::vector<std::string> gWarnings;
void KeepWarning(const std::string& line) { gWarnings.push_back(line); }

// Every truncation is an error, except a JPEG's within its final two-byte
// end-of-image marker (0xFF 0xD9): every byte of image data is there, and
// it is read as whole with one warning.
TEST(MalformedFile, EveryTruncationIsAnErrorButAMissingJpegEndMarker) {
  SetWarningSink(KeepWarning);
  for (const Format& format : Formats()) {
    const Image whole = format.decode(format.file, "whole.file");
    const bool jpeg = std::string(format.name) == "JPEG";
    if (jpeg) {
      ASSERT_EQ(Bytes(format.file.end() - 2, format.file.end()), (Bytes{0xFF, 0xD9}));
    }
    for (size_t length = 0; length < format.file.size(); ++length) {
      const Bytes prefix(format.file.begin(),
                         format.file.begin() + static_cast<long>(length));
      const std::string what = std::to_string(length) + " bytes";
      if (!jpeg || length < format.file.size() - 2) {
        ExpectOneLineError(format, prefix, what);
        continue;
      }
      gWarnings.clear();
      EXPECT_EQ(format.decode(prefix, "cut.jpg").pixels, whole.pixels) << what;
      EXPECT_EQ(gWarnings, std::vector<std::string>{
                               "cut.jpg: the JPEG file lacks its end marker; its image "
                               "data is complete"})
          << what;
    }
  }
  SetWarningSink(nullptr);
}

// The start of each scan (its 0xFF 0xDA marker) in a JPEG.
std::vector<size_t> ScanStarts(const Bytes& jpeg) {
  std::vector<size_t> starts;
  for (size_t at = 0; at + 1 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xDA) starts.push_back(at);
  }
  return starts;
}

// A progressive file cut between two scans decodes to a coarser image with
// nothing for libjpeg to warn of but the missing end; it is truncated all
// the same. Cut before its end marker only, it is whole.
TEST(MalformedFile, ProgressiveJpegCutBetweenScansIsTruncated) {
  Bytes gray(48 * 32);
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<uint8_t>(i * 37 % 251);
  const Bytes jpeg = MakeJpeg(48, 32, 1, gray, 90, true);
  const std::vector<size_t> scans = ScanStarts(jpeg);
  ASSERT_GT(scans.size(), 3u);
  for (const size_t cut : {scans[1], scans.back()}) {
    SCOPED_TRACE(cut);
    try {
      DecodeJpeg(Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(cut)), "cut.jpg");
      ADD_FAILURE() << "accepted";
    } catch (const ImageError& e) {
      EXPECT_EQ(e.problem, ImageProblem::kDamaged);
      EXPECT_STREQ(e.what(), "cut.jpg: corrupt or truncated JPEG file (scans are missing)");
    }
  }
  const Bytes noEnd(jpeg.begin(), jpeg.end() - 2);
  EXPECT_EQ(DecodeJpeg(noEnd, "x").pixels, DecodeJpeg(jpeg, "x").pixels);
}

// Where the compressed pixels begin: PNG's IDAT chunk, JPEG's first scan.
size_t PixelDataStart(const Bytes& file) {
  for (size_t at = 0; at + 4 <= file.size(); ++at) {
    if (std::equal(file.begin() + static_cast<long>(at),
                   file.begin() + static_cast<long>(at) + 4, "IDAT") ||
        (file[at] == 0xFF && file[at + 1] == 0xDA)) {
      return at;
    }
  }
  return file.size();
}

TEST(MalformedFile, DamagedPixelDataIsAnError) {
  for (const Format& format : Formats()) {
    // Overwrite bytes in the middle of the compressed pixels with a long
    // run of one bits (0xFF 0x00 is a stuffed 0xFF in JPEG data): PNG's
    // checksum no longer matches, and no Huffman code is that long.
    Bytes damaged = format.file;
    const size_t middle = (PixelDataStart(damaged) + damaged.size()) / 2;
    ASSERT_LT(middle + 40, damaged.size()) << format.name;
    for (size_t at = middle; at < middle + 40; ++at) {
      damaged[at] = (at - middle) % 2 == 0 ? 0xFF : 0x00;
    }
    ExpectOneLineError(format, damaged, "damaged");
  }
}

TEST(MalformedFile, CorruptMessagesNameTheLibraryProblem) {
  const Format png = Formats()[0];
  const Bytes truncated(png.file.begin(), png.file.begin() + 60);
  EXPECT_THROW(
      {
        try {
          png.decode(truncated, "cut.png");
        } catch (const ImageError& e) {
          EXPECT_STREQ(e.what(),
                       "cut.png: corrupt or truncated PNG file (the file "
                       "ends early)");
          throw;
        }
      },
      ImageError);
}

}  // namespace
