// Damaged files of every format, cut short or with their header or one of
// their structures garbled, each refused with exit code 2 and one line on
// stderr that names the file and is ours: none of the words the image
// libraries use for the same faults (listed here, from the libraries' own
// messages, not from our tables) and no library's diagnostics printed
// beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "CommandRunner.h"
#include "FormatFixtures.h"
#include "GifFixtures.h"
#include "ImageFile.h"

using namespace velbrook::imageio;

namespace {

// What libpng, zlib, libjpeg, libtiff, libwebp, libheif and its decoders,
// libjxl, giflib and the C++ library say of the faults these files hold.
const char* const kLibraryPhrases[] = {
    "libpng", "libjpeg", "libtiff", "libwebp", "libheif", "libjxl", "giflib", "dav1d", "libde265",
    "IDAT", "IHDR", "CRC error", "invalid chunk type", "bad adaptive filter", "incorrect data check",
    "invalid distance", "invalid code", "Not enough image data", "Corrupt JPEG", "Premature end",
    "Not a JPEG", "Bogus", "Unsupported marker", "Invalid JPEG file structure", "TIFFRead",
    "TIFFFetch", "Can not read TIFF", "Decoding error", "Read error", "scanline", "Sorry, can not",
    "./lib/", "JXL_", "Invalid input", "Unspecified", "vector::", "std::", "basic_string",
    "bad_alloc", "out_of_range"};

Bytes Cut(const Bytes& file) { return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2)); }

// Every bit of `count` bytes from `at` inverted.
Bytes Inverted(Bytes file, size_t at, size_t count) {
  for (size_t i = at; i < std::min(file.size(), at + count); ++i) file[i] = static_cast<uint8_t>(~file[i]);
  return file;
}

// The first `from` in the file, from `start` on, written over with `to`.
Bytes Replaced(Bytes file, const std::string& from, const std::string& to, size_t start = 0) {
  const Bytes sought(from.begin(), from.end());
  const auto found = std::search(file.begin() + static_cast<std::ptrdiff_t>(start), file.end(),
                                 sought.begin(), sought.end());
  EXPECT_NE(found, file.end()) << from;
  if (found != file.end()) std::copy(to.begin(), to.end(), found);
  return file;
}

uint32_t Little32(const Bytes& file, size_t at) {
  return uint32_t{file[at]} | uint32_t{file[at + 1]} << 8 | uint32_t{file[at + 2]} << 16 |
         uint32_t{file[at + 3]} << 24;
}

uint32_t Big32(const Bytes& file, size_t at) {
  return uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 | uint32_t{file[at + 2]} << 8 |
         uint32_t{file[at + 3]};
}

struct Format {
  const char* extension;
  Bytes file;
  size_t header;                       // where the header's fields begin, past the signature
  std::function<Bytes(Bytes)> garble;  // one structure after the header made wrong
};

std::vector<Format> Formats() {
  const Image image = PatternImage(40, 30);
  const auto encoded = [&](ImageFormat format) { return EncodeImage(image, format, "x"); };
  GifFrameShape frame;
  frame.width = 40;
  frame.height = 30;
  frame.indices = Bytes(40 * 30, 1);
  const Bytes gif = MakeGif(GifShape{40, 30, Bytes(6, 0x80), {frame}, {}});
  const Bytes heic = encoded(ImageFormat::kHeic);
  const Bytes avif = encoded(ImageFormat::kAvif);
  return {
      // The pixel data's chunk type.
      {"png", encoded(ImageFormat::kPng), 8, [](Bytes f) { return Replaced(f, "IDAT", "I\x01" "AT"); }},
      // The start of scan turned into a marker of no known type.
      {"jpg", encoded(ImageFormat::kJpeg), 2, [](Bytes f) { return Replaced(f, "\xFF\xDA", "\xFF\x4F"); }},
      // The image chunk's type.
      {"webp", encoded(ImageFormat::kWebp), 12, [](Bytes f) { return Replaced(f, "VP8", "XP8", 12); }},
      // The first directory's count of entries far beyond the file.
      {"tif", encoded(ImageFormat::kTiff), 4,
       [](Bytes f) {
         const size_t at = Little32(f, 4);
         f[at] = f[at + 1] = 0xFF;
         return f;
       }},
      // The first frame's image separator, after the two-colour table.
      {"gif", gif, 6, [](Bytes f) { return Replaced(f, ",", "\x7F", 13 + 6); }},
      // The header's fields from the pixel data's offset on; 3 bits a
      // pixel, which no BMP has.
      {"bmp", encoded(ImageFormat::kBmp), 10, [](Bytes f) { f[28] = 3; f[29] = 0; return f; }},
      // The box after the file type box; the box that says where the
      // image's data lies, or the coded image's first unit (an AV1 OBU
      // header of no known type, which AV1 decoders report as they meet it).
      {"heic", heic, Big32(heic, 0), [](Bytes f) { return Replaced(f, "iloc", "ilox"); }},
      {"avif", avif, Big32(avif, 0), [](Bytes f) { return Replaced(f, "mdat", std::string("mdat\0", 5)); }},
      // The coded frame, past the image's header.
      {"jxl", encoded(ImageFormat::kJxl), 2, [](Bytes f) { return Inverted(f, f.size() / 3, 16); }},
      {"ppm", encoded(ImageFormat::kPpm), 2, [](Bytes f) { return Replaced(f, "255", "2x5"); }},
      {"pam", encoded(ImageFormat::kPam), 2, [](Bytes f) { return Replaced(f, "ENDHDR", "ENDHDX"); }},
  };
}

class DamagedInput : public CommandTest {};

TEST_F(DamagedInput, EveryFormatSaysItInOneLineOfItsOwn) {
  for (const Format& format : Formats()) {
    const std::pair<const char*, Bytes> damages[] = {
        {"cut in half", Cut(format.file)},
        {"header garbled", Inverted(format.file, format.header, 8)},
        {"structure garbled", format.garble(format.file)},
    };
    for (const auto& [what, bytes] : damages) {
      const std::string path = Path(std::string("damaged.") + format.extension);
      WriteBytes(path, bytes);
      for (const char* command : {"resize", "resample"}) {
        SCOPED_TRACE(std::string(command) + ", " + format.extension + " " + what);
        const Outcome outcome = Run({command, path, Path("out.png"), "--scale", "50"});
        EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
        EXPECT_EQ(outcome.err.rfind(std::string("velbrook ") + command + ": " + path + ": ", 0), 0u)
            << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_EQ(outcome.err.back(), '\n') << outcome.err;
        for (const char* phrase : kLibraryPhrases) {
          EXPECT_EQ(outcome.err.find(phrase), std::string::npos) << phrase << " in " << outcome.err;
        }
      }
    }
  }
}

}  // namespace
