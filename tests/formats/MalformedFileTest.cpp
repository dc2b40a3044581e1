// Damaged files: every truncation of a valid PNG and JPEG, and damaged
// bytes inside them, give one ImageError line naming the file. Run under
// the sanitizer build this also shows the error paths free what they took.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "FormatFixtures.h"
#include "JpegFormat.h"
#include "PngFormat.h"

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

TEST(MalformedFile, EveryTruncationIsAnError) {
  for (const Format& format : Formats()) {
    for (size_t length = 0; length < format.file.size(); ++length) {
      const Bytes prefix(format.file.begin(),
                         format.file.begin() + static_cast<long>(length));
      ExpectOneLineError(format, prefix, std::to_string(length) + " bytes");
    }
  }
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
