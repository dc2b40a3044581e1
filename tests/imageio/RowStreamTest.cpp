// Reading row by row: an input that cannot seek (a pipe) gives the same rows
// as a file, a reader reads no byte past what its header allows, a body
// shorter than its header is refused before any row, and rows land where
// the caller's stride puts them. The PPM files are spelled out here as the
// format defines them, not made by the code under test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "ByteSource.h"
#include "FormatFixtures.h"
#include "ImageFile.h"

using namespace velbrook::imageio;

namespace {

// "P6", width, height, maxval 255, one whitespace byte, then the samples.
Bytes Ppm(int32_t width, int32_t height, const Bytes& samples) {
  const std::string header =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), samples.begin(), samples.end());
  return bytes;
}

Bytes Samples(size_t count) {
  Bytes samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<uint8_t>(i * 37 + i / 11);
  return samples;
}

TEST(RowStream, PipeGivesTheRowsAndNothingPastThePixelsIsRead) {
  const Bytes samples = Samples(5 * 4 * 3);
  Bytes file = Ppm(5, 4, samples);
  const size_t imageEnd = file.size();
  file.resize(file.size() + 1000, 'x');  // trailing bytes no reader may take
  Pipe pipe(file);
  const auto input = ByteSource::OpenDescriptor(pipe.fd(), "stdin");
  EXPECT_FALSE(input->size().has_value());
  const auto source = OpenImageSource(*input);
  ASSERT_EQ(source->info().width, 5);
  ASSERT_EQ(source->info().height, 4);
  ASSERT_EQ(source->info().channels, 3);
  Bytes rows(samples.size());
  source->ReadRows(rows.data(), 15, 1);
  source->ReadRows(rows.data() + 15, 15, 3);
  EXPECT_EQ(rows, samples);
  EXPECT_EQ(input->offset(), imageEnd);
  EXPECT_THROW(source->ReadRows(rows.data(), 15, 1), std::logic_error);
}

// Every format read three ways gives one image: from memory, from a file
// where it lies, and through a pipe (TIFF and a bottom-up BMP spooled to a
// temporary file, the others read as they go). Through the pipe with bytes after the image, a
// PNG, JPEG or WebP reader stops at the image's end (IEND, EOI, the RIFF
// length) and reads none of them.
TEST(RowStream, EveryFormatReadsAlikeFromMemoryAFileAndAPipe) {
  const Image image = PatternImage(40, 30);
  const ImageFormat formats[] = {ImageFormat::kPng,  ImageFormat::kJpeg, ImageFormat::kWebp,
                                 ImageFormat::kTiff, ImageFormat::kPpm,  ImageFormat::kPam,
                                 ImageFormat::kBmp};
  const std::string path = ::testing::TempDir() + "/velbrook-row-stream.img";
  for (const ImageFormat format : formats) {
    SCOPED_TRACE(FormatName(format));
    const Bytes file = EncodeImage(image, format, "in");
    ASSERT_LT(file.size(), 60000u);  // within the pipe's buffer
    ByteSource memory(file.data(), file.size(), "in");
    const Image fromMemory = ReadWholeImage(*OpenImageSource(memory));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    const Image fromFile = ReadImageFile(path);
    EXPECT_EQ(fromFile.pixels, fromMemory.pixels);
    EXPECT_EQ(fromFile.channels, fromMemory.channels);

    const bool endsItself = format == ImageFormat::kPng || format == ImageFormat::kJpeg ||
                            format == ImageFormat::kWebp;
    Bytes followed = file;
    if (endsItself) followed.resize(file.size() + 1000, 0x5A);
    Pipe pipe(followed);
    const std::unique_ptr<ByteSource> stream = ByteSource::OpenDescriptor(pipe.fd(), "pipe");
    const Image fromPipe = ReadWholeImage(*OpenImageSource(*stream));
    EXPECT_EQ(fromPipe.pixels, fromMemory.pixels);
    EXPECT_EQ(fromPipe.channels, fromMemory.channels);
    if (endsItself) {
      EXPECT_EQ(stream->offset(), file.size());
    }
  }
  std::remove(path.c_str());
}

TEST(RowStream, RowsLandAtTheCallersStride) {
  const Bytes samples = Samples(3 * 2 * 3);
  const Bytes file = Ppm(3, 2, samples);
  ByteSource input(file.data(), file.size(), "in.ppm");
  const auto source = OpenImageSource(input);
  Bytes rows(2 * 20, 0xEE);
  source->ReadRows(rows.data(), 20, 2);
  EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + 9, rows.begin()));
  EXPECT_TRUE(std::equal(samples.begin() + 9, samples.end(), rows.begin() + 20));
  EXPECT_EQ(rows[9], 0xEE);  // the gap between rows is left alone
  EXPECT_EQ(rows[19], 0xEE);
}

// A body shorter than the header says: a file of known size is refused
// at its header, a stream at the row where it ends, with the same words.
TEST(RowStream, ShortBodyIsRefusedWithTheBytesItHas) {
  const Bytes file = Ppm(4, 3, Samples(4 * 3 * 3 - 5));
  const std::string expected =
      "corrupt or truncated PPM file (its pixel data ends early: 4 x 3 pixels need 36 bytes, the "
      "file has 31)";
  ByteSource memory(file.data(), file.size(), "in.ppm");
  try {
    OpenImageSource(memory);
    ADD_FAILURE() << "a short body was accepted";
  } catch (const ImageError& error) {
    EXPECT_EQ(std::string(error.what()), "in.ppm: " + expected);
  }

  Pipe pipe(file);
  const auto stream = ByteSource::OpenDescriptor(pipe.fd(), "stdin");
  const auto source = OpenImageSource(*stream);
  Bytes rows(36);
  source->ReadRows(rows.data(), 12, 2);
  try {
    source->ReadRows(rows.data() + 24, 12, 1);
    ADD_FAILURE() << "a short stream was accepted";
  } catch (const ImageError& error) {
    EXPECT_EQ(std::string(error.what()), "stdin: " + expected);
  }
}

// Two bytes a sample (high first) at maxval 65535, through a pipe: rows
// arrive rounded to 8 bits, round(v * 255 / 65535), the reader stops at
// the pixels' end, and a stream a byte short is refused at its last row.
TEST(RowStream, SixteenBitSamplesStreamThroughAPipe) {
  const std::string header = "P6\n5 4\n65535\n";
  Bytes file(header.begin(), header.end());
  Bytes expected;
  for (uint32_t i = 0; i < 5 * 4 * 3; ++i) {
    const uint32_t v = (i * 2654435761u) >> 16;
    file.insert(file.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    expected.push_back(static_cast<uint8_t>(std::lround(v * 255.0 / 65535.0)));
  }
  const size_t imageEnd = file.size();
  Bytes trailing = file;
  trailing.resize(trailing.size() + 100, 'x');
  Pipe pipe(trailing);
  const auto input = ByteSource::OpenDescriptor(pipe.fd(), "stdin");
  const auto source = OpenImageSource(*input);
  EXPECT_EQ(source->info().fileBitDepth, 16);
  ASSERT_EQ(source->info().bitDepth, 8);
  Bytes rows(expected.size());
  source->ReadRows(rows.data(), 15, 1);
  source->ReadRows(rows.data() + 15, 15, 3);
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(input->offset(), imageEnd);

  file.pop_back();
  Pipe shortPipe(file);
  const auto shortInput = ByteSource::OpenDescriptor(shortPipe.fd(), "stdin");
  const auto shortSource = OpenImageSource(*shortInput);
  shortSource->ReadRows(rows.data(), 15, 3);
  try {
    shortSource->ReadRows(rows.data(), 15, 1);
    ADD_FAILURE() << "a short stream was accepted";
  } catch (const ImageError& error) {
    EXPECT_EQ(std::string(error.what()),
              "stdin: corrupt or truncated PPM file (its pixel data ends early: 5 x 4 pixels need 120 "
              "bytes, the file has 119)");
  }
}

// An input is told by its first bytes: an endless one is refused at once,
// and a header that never ends is refused at a fixed bound.
TEST(RowStream, EndlessInputsAreRefusedEarly) {
  const auto zeros = ByteSource::OpenFile("/dev/zero");
  EXPECT_THROW(OpenImageSource(*zeros), ImageError);
  EXPECT_LE(zeros->offset(), 64u);

  Bytes comment = {'P', '6', '\n', '#'};
  comment.resize(1 << 20, 'x');
  ByteSource input(comment.data(), comment.size(), "in.ppm");
  EXPECT_THROW(OpenImageSource(input), ImageError);
  EXPECT_LE(input.offset(), 65536u);
}

}  // namespace
