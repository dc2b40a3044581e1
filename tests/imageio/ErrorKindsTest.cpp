// The kind of each failure to read a file, format by format, as the one
// reader of files (ReadImageFile) reports it: damaged, unsupported or too
// large, the message one line that starts with the file's name and quotes
// no library's exception. The kinds' exit codes are the same for every
// format.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "FormatFixtures.h"
#include "GifFixtures.h"
#include "ImageFile.h"
#include "ImageSize.h"

using namespace velbrook::imageio;

namespace {

namespace fs = std::filesystem;

// `keep` must not exceed the file's size, or the end iterator runs past it. Callers that pass
// `size() - n` also need a file of at least n bytes, because the unsigned subtraction would
// otherwise wrap to a huge count.
Bytes Cut(const Bytes& file, size_t keep) { return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep)); }

// An Exif block ("Exif\0\0" and a little-endian TIFF header) whose only
// tag is Orientation (0x0112) of `type` with a count of 0: a tag with no
// value, which the Exif standard's writers never make.
Bytes ExifWithEmptyOrientation(uint16_t type) {
  // The IFD offset of 8 counts from the "II", not from the start of the block, so the six bytes of
  // "Exif\0\0" can be dropped without changing it. Numbers go low byte first: type 3 becomes 3, 0.
  // The whole is 6 + 8 + 2 + 12 + 4 = 32 bytes.
  return {'E',  'x', 'i', 'f', 0, 0,                      // APP1 header
          'I',  'I', 42,  0,   8, 0, 0, 0,                // TIFF header, IFD0 at 8
          1,    0,                                        // one entry
          0x12, 1,   static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8),  // tag, type
          0,    0,   0,   0,                              // count 0
          0,    0,   0,   0,                              // no value
          0,    0,   0,   0};                             // no further IFD
}

// Gives each test a folder of its own. The process id and the test's name are both in the folder's
// name, so tests run at the same time in separate processes don't delete each other's files.
class ErrorKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("velbrook-errorkinds-" +
               std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so an earlier run that died before TearDown may have left a folder
    // of this name. Removing a path that doesn't exist is no error.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Writes the file and returns its full path, which is also the name the error messages must
  // start with. A name used again in the same test replaces the earlier file.
  std::string Put(const std::string& name, const Bytes& bytes) const {
    const std::string path = (folder_ / name).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a test opens the path. Empty `bytes` still create a file, which the "empty" case relies on.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  fs::path folder_;
};

// One row of the table: a file's bytes and the failure that reading them must give. The members
// are filled by position, so a new one belongs at the end, with a default, if the existing rows
// are to stay as they are.
struct KindCase {
  const char* what;
  const char* name;
  Bytes file;
  ImageProblem problem;
  // Looked for anywhere in the message, so a row may give just the part that sets its failure
  // apart.
  std::string says;  // after "<path>: "
  // Rows that test the limit set 63, one less than the 8 x 8 = 64 pixels of the images; the others
  // keep the default, so that size isn't what stops them.
  int64_t pixelLimit = kDefaultPixelLimit;
};

std::vector<KindCase> KindCases() {
  const Image small = PatternImage(8, 8);
  const Bytes png = MakePng(PngShape{8, 8, 2, 8, false, small.pixels, {}, {}, {}});
  const Bytes jpeg = EncodeImage(small, ImageFormat::kJpeg, "x");
  const Bytes webp = MakeWebp(small, true);
  const Bytes ppm = EncodeImage(small, ImageFormat::kPpm, "x");
  TiffShape rgb;
  rgb.width = 8;
  rgb.height = 8;
  rgb.data = small.pixels;
  const Bytes tiff = MakeTiff(rgb);
  // Copied from `rgb` for its size; the sample count, photometric value and data must change
  // together, since two samples a pixel need 8 * 8 * 2 = 128 bytes.
  TiffShape inks = rgb;  // separated into two inks: not CMYK
  inks.samples = 2;
  inks.photometric = 5;  // PHOTOMETRIC_SEPARATED
  inks.data = Bytes(8 * 8 * 2, 90);
  const Bytes bmp = EncodeImage(small, ImageFormat::kBmp, "x");
  const Bytes avif = EncodeImage(small, ImageFormat::kAvif, "x");
  const Bytes jxl = EncodeImage(small, ImageFormat::kJxl, "x");
  GifFrameShape frame;
  frame.width = 8;
  frame.height = 8;
  // One index a pixel, 8 * 8 = 64.
  frame.indices = Bytes(64, 1);
  const Bytes gif = MakeGif(GifShape{8, 8, Bytes(6, 0x80), {frame}, {}});
  // One pixel of five 8-bit samples, and "12345" is exactly those five bytes: the data is
  // complete, so the depth alone is the reason to refuse it.
  const std::string pam5 = "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n12345";
  // The damaged rows, apart from the empty file, keep the start of a valid file, so its format can
  // still be recognised. The rows over the limit reuse the whole valid files, so only the limit
  // can fail them. The BMP row patches a copy, at the low byte of the header's bits per pixel, and
  // leaves `bmp` intact for its limit row. "P50" shows that the two letters of a Netpbm signature
  // aren't enough without white space after them.
  return {
      {"damaged PNG", "cut.png", Cut(png, png.size() - 20), ImageProblem::kDamaged,
       "corrupt or truncated PNG file"},
      {"damaged JPEG", "cut.jpg", Cut(jpeg, jpeg.size() / 2), ImageProblem::kDamaged,
       "corrupt or truncated JPEG file"},
      {"damaged WebP", "cut.webp", Cut(webp, webp.size() - 8), ImageProblem::kDamaged,
       "corrupt or truncated WebP file"},
      {"damaged TIFF", "cut.tif", Cut(tiff, 60), ImageProblem::kDamaged,
       "corrupt or truncated TIFF file"},
      {"damaged PPM", "cut.ppm", Cut(ppm, ppm.size() - 1), ImageProblem::kDamaged,
       "corrupt or truncated PPM file (its pixel data ends early"},
      {"empty", "empty.png", {}, ImageProblem::kDamaged, "the file is empty"},
      {"damaged BMP", "cut.bmp", Cut(bmp, bmp.size() - 9), ImageProblem::kDamaged,
       "corrupt or truncated BMP file"},
      {"damaged GIF", "cut.gif", Cut(gif, gif.size() - 8), ImageProblem::kDamaged,
       "corrupt or truncated GIF file"},
      {"damaged AVIF", "cut.avif", Cut(avif, avif.size() / 2), ImageProblem::kDamaged,
       "corrupt or truncated HEIF file"},
      {"damaged JPEG XL", "cut.jxl", Cut(jxl, jxl.size() / 2), ImageProblem::kDamaged,
       "corrupt or truncated JPEG XL file"},
      {"unsupported TIFF", "inks.tif", MakeTiff(inks), ImageProblem::kUnsupported,
       "separated into inks other than CMYK"},
      {"unsupported BMP", "deep.bmp", [&] { Bytes b = bmp; b[28] = 64; return b; }(),
       ImageProblem::kUnsupported, "unsupported BMP file (64 bits a pixel)"},
      {"unsupported PAM", "five.pam", Bytes(pam5.begin(), pam5.end()), ImageProblem::kUnsupported,
       "unsupported PAM file (DEPTH 5"},
      {"binary PGM", "gray.pgm", {'P', '5', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 7},
       ImageProblem::kUnsupported,
       "unsupported Netpbm file (P5, binary PGM; only binary PPM, P6, and PAM, P7, are read)"},
      {"plain PPM", "plain.ppm", {'P', '3', ' ', '1', ' ', '1', ' ', '1', ' ', '0', ' ', '1', ' ', '0'},
       ImageProblem::kUnsupported, "unsupported Netpbm file (P3, plain PPM;"},
      {"binary PBM", "bits.pbm", {'P', '4', '\n', '8', ' ', '1', '\n', 0xAA},
       ImageProblem::kUnsupported, "unsupported Netpbm file (P4, binary PBM;"},
      {"text that begins with P5", "p5.png", {'P', '5', '0', '\n'}, ImageProblem::kUnsupported,
       "not a PNG, JPEG, WebP, TIFF, HEIC, AVIF, JPEG XL, GIF, BMP, PPM or PAM image file"},
      {"not an image", "text.png", {'h', 'i', '\n'}, ImageProblem::kUnsupported,
       "not a PNG, JPEG, WebP, TIFF, HEIC, AVIF, JPEG XL, GIF, BMP, PPM or PAM image file"},
      {"PNG over the pixel limit", "big.png", png, ImageProblem::kTooLarge,
       "the image is 8 x 8 pixels, more than --limit-pixels allows (63)", 63},
      {"JPEG over the pixel limit", "big.jpg", jpeg, ImageProblem::kTooLarge,
       "more than --limit-pixels allows", 63},
      {"WebP over the pixel limit", "big.webp", webp, ImageProblem::kTooLarge,
       "more than --limit-pixels allows", 63},
      {"TIFF over the pixel limit", "big.tif", tiff, ImageProblem::kTooLarge,
       "more than --limit-pixels allows", 63},
      {"PPM over the pixel limit", "big.ppm", ppm, ImageProblem::kTooLarge,
       "more than --limit-pixels allows", 63},
      {"BMP over the pixel limit", "big.bmp", bmp, ImageProblem::kTooLarge,
       "more than --limit-pixels allows", 63},
      {"GIF over the pixel limit", "big.gif", gif, ImageProblem::kTooLarge,
       "more than --limit-pixels allows", 63},
      {"AVIF over the pixel limit", "big.avif", avif, ImageProblem::kTooLarge,
       "more than --limit-pixels allows", 63},
      {"JPEG XL over the pixel limit", "big.jxl", jxl, ImageProblem::kTooLarge,
       "more than --limit-pixels allows", 63},
  };
}

TEST_F(ErrorKinds, EachFormatsFailuresHaveTheirKind) {
  for (const KindCase& c : KindCases()) {
    SCOPED_TRACE(c.what);
    const std::string path = Put(c.name, c.file);
    const int64_t limit = c.pixelLimit;
    try {
      // The same `path` goes to the reader and to the limit check, so a message from either one
      // must start with the same prefix. With a limit of 63 the check has to refuse 8 x 8.
      ReadImageFile(path, [&](int32_t w, int32_t h) { CheckPixelLimit(path, w, h, limit); });
      // Reached only when nothing was thrown. It records a failure without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << "read without an error";
    } catch (const ImageError& e) {
      EXPECT_EQ(e.problem, c.problem);
      const std::string message = e.what();
      // Searching backwards from position 0 can match only at 0, so this tests that the message
      // starts with the path.
      EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      EXPECT_EQ(ExitCodeOf(e.problem), 2);
    }
  }
}

// Every one of the 13 Exif types with a count of 0, in each format that
// carries Exif beside its pixels: damage named with the file, never the
// standard library's "vector::_M_range_check".
TEST_F(ErrorKinds, AnExifOrientationOfNoValueIsDamage) {
  // Both base files are valid, which leaves the inserted Exif block as the only cause of failure.
  const Image small = PatternImage(8, 8);
  const Bytes jpeg = EncodeImage(small, ImageFormat::kJpeg, "x");
  const Bytes png = MakePng(PngShape{8, 8, 2, 8, false, small.pixels, {}, {}, {}});
  for (uint16_t type = 1; type <= 13; ++type) {
    const Bytes exif = ExifWithEmptyOrientation(type);
    // A JPEG's APP1 segment carries the "Exif\0\0" header, but a PNG's eXIf chunk starts at the
    // TIFF header, so the first 6 of the 32 bytes are left out there.
    const std::pair<const char*, Bytes> files[] = {
        {"empty-orientation.jpg", InsertMarker(jpeg, 0xE1, exif)},
        {"empty-orientation.png",
         InsertPngChunk(png, "eXIf", Bytes(exif.begin() + 6, exif.end()))},
    };
    for (const auto& [name, bytes] : files) {
      SCOPED_TRACE(std::string(name) + ", type " + std::to_string(type));
      const std::string path = Put(name, bytes);
      try {
        ReadImageFile(path);
        ADD_FAILURE() << "read without an error";
      } catch (const ImageError& e) {
        EXPECT_EQ(e.problem, ImageProblem::kDamaged);
        // The format's name follows this text and differs between the two files, so the match
        // stops before it.
        EXPECT_NE(std::string(e.what()).find(path + ": corrupt or truncated "),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("Exif Orientation tag holds no value"),
                  std::string::npos)
            << e.what();
      }
    }
  }
}

// A cancellation given to the writer stops every format's encoder or its
// file at the next write, as Interrupted with the signal that asked, and
// leaves no output behind.
TEST_F(ErrorKinds, EveryWriterHeedsItsCancellation) {
  const Image image = PatternImage(64, 48);
  for (const FormatRecord* record : ImageFormats()) {
    SCOPED_TRACE(record->name);
    // Formats that can be read but not written have no encoder to stop.
    if (!record->writes) continue;
    const std::string path =
        (folder_ / (std::string("out.") + record->extensions.front())).string();
    // A new one for each format, so that one format's request doesn't carry over to the next. It
    // is declared outside the try block so that it outlives the writer that was given it.
    Cancellation cancellation;
    try {
      ImageFileWriter writer(path, record->format, ImageRows(image)->info(), WriteOptions{},
                             cancellation);
      // The first 24 of the 48 rows, before any request, so these must go through. The second
      // argument is the bytes in a row: the size of all the pixels divided by 48.
      writer.rows().WriteRows(image.pixels.data(), image.pixels.size() / 48, 24);
      // Only hands over the signal's number; no signal is raised in the test process.
      cancellation.Request(SIGTERM);
      // The second half starts at row 24. Either this call or Commit may throw, as an encoder that
      // holds rows back might not write until the end.
      writer.rows().WriteRows(image.pixels.data() + image.pixels.size() / 2,
                              image.pixels.size() / 48, 24);
      writer.Commit();
      ADD_FAILURE() << "not interrupted";
    } catch (const Interrupted& interrupted) {
      EXPECT_EQ(interrupted.signal, SIGTERM);
      EXPECT_EQ(interrupted.problem, ImageProblem::kInterrupted);
    }
    // Checked after the try block, when unwinding has already destroyed the writer, so whatever
    // its destructor cleans up is gone by now.
    EXPECT_FALSE(fs::exists(path));
  }
}

// What each kind means for the program: the input's kinds are the user's
// (2), a failed write and a lack of memory are the run's (1).
TEST(ErrorKindExitCodes, InputKindsAreTwoAndTheRunsAreOne) {
  const std::pair<ImageProblem, int> codes[] = {
      {ImageProblem::kRequest, 2},     {ImageProblem::kDamaged, 2},
      {ImageProblem::kUnsupported, 2}, {ImageProblem::kTooLarge, 2},
      {ImageProblem::kOutput, 1},      {ImageProblem::kOutOfMemory, 1},
  };
  for (const auto& [problem, code] : codes) {
    EXPECT_EQ(ExitCodeOf(problem), code) << static_cast<int>(problem);
  }
}

// A failure inside a codec's library that is no ImageError is re-told with
// the file's name and format; its own text is not shown.
TEST(LibraryGuard, RetellsForeignExceptionsWithTheFilesName) {
  // `at(0)` on an empty vector throws std::out_of_range, which stands for a codec's own exception.
  // The kind passed in is kept and the given reason appears in brackets.
  try {
    GuardLibraryCall(ImageProblem::kDamaged, "a.tif", "TIFF", "its data cannot be read",
                     [] { return std::vector<int>().at(0); });
    ADD_FAILURE() << "no exception";
  } catch (const ImageError& e) {
    EXPECT_EQ(e.problem, ImageProblem::kDamaged);
    EXPECT_STREQ(e.what(), "a.tif: corrupt or truncated TIFF file (its data cannot be read)");
  }
  // Lack of memory overrides the kind passed in: kOutput becomes kOutOfMemory, and the reason "the
  // encoder failed" is dropped from the message.
  try {
    GuardLibraryCall(ImageProblem::kOutput, "b.png", "PNG", "the encoder failed",
                     []() -> int { throw std::bad_alloc(); });
    ADD_FAILURE() << "no exception";
  } catch (const ImageError& e) {
    EXPECT_EQ(e.problem, ImageProblem::kOutOfMemory);
    EXPECT_STREQ(e.what(), "b.png: not enough memory for this image");
  }
  // An ImageError passes through as it is, keeping kRequest instead of the kOutput passed in, and
  // its message doesn't get the file's name a second time.
  try {
    GuardLibraryCall(ImageProblem::kOutput, "c.png", "PNG", "the encoder failed",
                     []() -> int {
                       throw ImageError("c.png: its own words", ImageProblem::kRequest);
                     });
    ADD_FAILURE() << "no exception";
  } catch (const ImageError& e) {
    EXPECT_EQ(e.problem, ImageProblem::kRequest);
    EXPECT_STREQ(e.what(), "c.png: its own words");
  }
}

}  // namespace
