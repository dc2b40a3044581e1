// Image files on disk: the format from the contents when reading and from
// the extension when writing, round trips through every format, and the
// errors for files that cannot be read or are not images.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "FormatFixtures.h"
#include "ImageFile.h"

using namespace velbrook::imageio;

namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own under the system's temporary directory, named after the
// process id and the running test, so tests and processes running side by side do not share files.
// Tests fill it through Put or WriteImageFile, read back by full path, and count its entries to
// see whether a write left anything besides its target.
class ImageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("velbrook-imagefile-" + std::to_string(getpid()) +
               "-" + ::testing::UnitTest::GetInstance()
                         ->current_test_info()
                         ->name());
    // Clears what a run that never reached TearDown may have left under the same name, since stale
    // entries would upset FilesInFolder; a missing folder is no error here.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Path(const std::string& name) const {
    return (folder_ / name).string();
  }
  // The stream is a temporary, so it is flushed and closed when the statement ends and the file is
  // complete before a test reads it. An existing file is replaced, and empty bytes make an empty
  // file.
  void Put(const std::string& name, const Bytes& bytes) const {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // Counts direct entries only: a subfolder counts as one and its contents are not visited.
  size_t FilesInFolder() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder_),
                                             fs::directory_iterator()));
  }

  fs::path folder_;
};

TEST(ImageFormatNames, ExtensionsAndFormatNames) {
  // Case is ignored, and only a dot in the last path component counts: "dir.png/out" has no
  // extension, while "dir.v2/out.ppm" is PPM.
  const std::pair<const char*, std::optional<ImageFormat>> extensions[] = {
      {"a.png", ImageFormat::kPng},   {"b.PNG", ImageFormat::kPng},
      {"c.jpg", ImageFormat::kJpeg},  {"d.JPEG", ImageFormat::kJpeg},
      {"e.ppm", ImageFormat::kPpm},   {"f.pam", ImageFormat::kPam},
      {"dir.v2/out.ppm", ImageFormat::kPpm},
      {"dir.png/out", std::nullopt},  {"out", std::nullopt},
      {"g.webp", ImageFormat::kWebp}, {"h.tif", ImageFormat::kTiff},
      {"i.TIFF", ImageFormat::kTiff}, {"out.svg", std::nullopt},
      {"out.", std::nullopt},
  };
  for (const auto& [path, format] : extensions) {
    EXPECT_EQ(FormatFromExtension(path), format) << path;
  }
  EXPECT_EQ(ParseImageFormat("Jpg"), ImageFormat::kJpeg);
  EXPECT_EQ(ParseImageFormat("pam"), ImageFormat::kPam);
  EXPECT_EQ(ParseImageFormat("svg"), std::nullopt);

  // A format name given explicitly wins over the extension, and an unknown name throws even where
  // the extension alone would do.
  EXPECT_EQ(ChooseOutputFormat("out.png", std::nullopt), ImageFormat::kPng);
  EXPECT_EQ(ChooseOutputFormat("out.png", "JPEG"), ImageFormat::kJpeg);
  EXPECT_EQ(ChooseOutputFormat("out", "pam"), ImageFormat::kPam);
  EXPECT_EQ(ChooseOutputFormat("out", "tif"), ImageFormat::kTiff);
  EXPECT_THROW(ChooseOutputFormat("out.svg", std::nullopt), ImageError);
  EXPECT_THROW(ChooseOutputFormat("out.png", "svg"), ImageError);
}

TEST_F(ImageFileTest, EveryFormatRoundTrips) {
  const Image image = GradientImage(40, 30);
  for (const ImageFormat format :
       {ImageFormat::kPng, ImageFormat::kJpeg, ImageFormat::kPpm, ImageFormat::kPam,
        ImageFormat::kWebp, ImageFormat::kTiff}) {
    SCOPED_TRACE(FormatName(format));
    // The extension says nothing: writing follows the format asked for,
    // reading follows the contents.
    const std::string path = Path("image.out");
    WriteImageFile(image, path, format, WriteOptions{100});
    const Image read = ReadImageFile(path);
    EXPECT_EQ(read.width, 40);
    EXPECT_EQ(read.height, 30);
    // Has to stop the test on a mismatch, because the loop below indexes both buffers with the
    // same i.
    ASSERT_EQ(read.pixels.size(), image.pixels.size());
    if (format == ImageFormat::kJpeg || format == ImageFormat::kWebp) {
      for (size_t i = 0; i < read.pixels.size(); ++i) {
        EXPECT_NEAR(read.pixels[i], image.pixels[i], 6) << i;
      }
    } else {
      EXPECT_EQ(read.pixels, image.pixels);
    }
    // Each pass overwrites the same path, so the count stays at one through the whole loop.
    EXPECT_EQ(FilesInFolder(), 1u);  // no temporary file left
  }
}

TEST_F(ImageFileTest, QualityReachesTheJpegEncoder) {
  const Image image = PatternImage(64, 64);
  WriteImageFile(image, Path("low.jpg"), ImageFormat::kJpeg, WriteOptions{10});
  WriteImageFile(image, Path("high.jpg"), ImageFormat::kJpeg, WriteOptions{95});
  // The factor of two leaves a clear margin; were the quality ignored, both files would be equally
  // large and this would fail.
  EXPECT_LT(fs::file_size(Path("low.jpg")) * 2, fs::file_size(Path("high.jpg")));
}

TEST_F(ImageFileTest, UnreadableAndForeignFilesGiveOneLine) {
  Bytes truncatedPng = EncodeImage(PatternImage(9, 9), ImageFormat::kPng, "x");
  // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the last 8 bytes of the
  // chunk before it.
  truncatedPng.resize(truncatedPng.size() - 20);
  Bytes truncatedJpeg =
      EncodeImage(PatternImage(9, 9), ImageFormat::kJpeg, "x");
  truncatedJpeg.resize(truncatedJpeg.size() / 2);
  Bytes truncatedPpm = EncodeImage(PatternImage(9, 9), ImageFormat::kPpm, "x");
  // PPM samples run to the end of the file, so one byte less leaves 242 of the 9 * 9 * 3 = 243.
  truncatedPpm.resize(truncatedPpm.size() - 1);
  Put("empty.png", {});
  // A GIF signature and a 1 by 1 size, ending inside the screen descriptor: the contents name the
  // format, not the extension.
  Put("gif.png", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0});
  Put("text.jpg", {'h', 'e', 'l', 'l', 'o', '\n'});
  const auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
  Put("paper.pdf", text("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n"));
  Put("drawing.svg", text("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\">"));
  Put("bare.svg", text("  <svg width=\"10\" height=\"10\">"));
  Put("cut.png", truncatedPng);
  Put("cut.jpg", truncatedJpeg);
  Put("cut.ppm", truncatedPpm);
  fs::create_directory(Path("folder.png"));

  const std::pair<std::string, std::string> cases[] = {
      {"missing.png", "cannot read the file (No such file or directory)"},
      {"folder.png", "cannot read the file (Is a directory)"},
      {"empty.png", "the file is empty"},
      {"gif.png", "corrupt or truncated GIF file"},
      {"text.jpg", "not a PNG, JPEG, WebP, TIFF, HEIC, AVIF, JPEG XL, GIF, BMP, PPM or PAM image file"},
      {"paper.pdf", "PDF is a vector format, which velbrook does not read: resizing it is rasterising"},
      {"drawing.svg", "SVG is a vector format"},
      {"bare.svg", "SVG is a vector format"},
      {"cut.png", "corrupt or truncated PNG file"},
      {"cut.jpg", "corrupt or truncated JPEG file"},
      {"cut.ppm", ""},  // PnmFormat's own words
  };
  for (const auto& [name, says] : cases) {
    SCOPED_TRACE(name);
    try {
      ReadImageFile(Path(name));
      ADD_FAILURE() << "accepted";
    } catch (const ImageError& e) {
      const std::string message = e.what();
      // Searching backwards from position 0 can match only at the start, so this checks that the
      // message begins with the path.
      EXPECT_EQ(message.rfind(Path(name) + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(says), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

TEST_F(ImageFileTest, AFailedWriteLeavesTheTargetAsItWas) {
  Put("keep.jpg", {1, 2, 3});
  Image rgba = PatternImage(4, 4);
  rgba.channels = 4;
  // 4 * 4 * 4 = 64 bytes, so the buffer agrees with the four channels and the alpha channel is
  // what JPEG cannot take.
  rgba.pixels.resize(64);
  EXPECT_THROW(WriteImageFile(rgba, Path("keep.jpg"), ImageFormat::kJpeg),
               ImageError);
  std::ifstream kept(Path("keep.jpg"), std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(kept), {}), (Bytes{1, 2, 3}));
  EXPECT_EQ(FilesInFolder(), 1u);
}

}  // namespace
