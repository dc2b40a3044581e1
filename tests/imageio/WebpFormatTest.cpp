// WebP decoding of files libwebp makes, our own files read back (lossless
// exactly, lossy at the quality asked for), gray written as RGB, the ICC,
// EXIF and XMP chunks, and WebP's size limit.
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "FormatFixtures.h"
#include "WebpFormat.h"

using namespace velbrook::imageio;

namespace {

// Expects three channels a pixel. The alpha is i % 256 with its lowest bit set (% binds before |),
// giving 1, 3, 7 for the first pixels and never 0. That matters for the exact comparisons:
// libwebp's lossless encoder may by default change the colour under fully transparent pixels.
Image WithAlpha(const Image& rgb) {
  Image rgba = rgb;
  rgba.channels = 4;
  rgba.pixels.clear();
  for (size_t i = 0; i < rgb.pixels.size(); i += 3) {
    rgba.pixels.insert(rgba.pixels.end(), {rgb.pixels[i], rgb.pixels[i + 1], rgb.pixels[i + 2],
                                           static_cast<uint8_t>(i % 256 | 1)});
  }
  return rgba;
}

// Where the four-character chunk `type` appears in a RIFF file, or npos.
size_t ChunkAt(const Bytes& file, const char* type) {
  // The walk starts after "RIFF", the file length and "WEBP", and steps from chunk head to chunk
  // head, so the same four letters inside a chunk's data are not mistaken for a chunk. From the
  // position returned, the length is at +4 and the data at +8.
  for (size_t at = 12; at + 8 <= file.size();) {
    if (std::memcmp(&file[at], type, 4) == 0) return at;
    const size_t length = size_t{file[at + 4]} | (size_t{file[at + 5]} << 8) | (size_t{file[at + 6]} << 16) |
                          (size_t{file[at + 7]} << 24);
    // RIFF pads odd data to an even length without counting the pad byte: a chunk of 5 bytes takes
    // 8 + 5 + 1 = 14.
    at += 8 + length + (length & 1);
  }
  return std::string::npos;
}

// Decoding libwebp's own file first checks the reader by itself; otherwise a mistake shared by our
// encoder and decoder could cancel out in the round trip.
TEST(WebpFormat, LosslessFilesOfLibwebpAndOursReadExactly) {
  const Image rgb = PatternImage(29, 17);
  const Image rgba = WithAlpha(rgb);
  for (const Image* image : {&rgb, &rgba}) {
    SCOPED_TRACE(image->channels);
    const Image theirs = DecodeWebp(MakeWebp(*image, true), "in.webp");
    EXPECT_EQ(theirs.channels, image->channels);
    EXPECT_EQ(theirs.pixels, image->pixels);
    const Bytes ours = EncodeWebp(*image, WebpOptions{92, true}, "out.webp");
    ASSERT_TRUE(LooksLikeWebp(ours));
    EXPECT_EQ(DecodeWebp(ours, "out.webp").pixels, image->pixels);
  }
}

// The bytes of `file` from a descriptor: a regular file with other bytes
// before it (the descriptor at an offset off a page boundary), or a pipe.
Image ReadFromDescriptor(const Bytes& file, bool regular) {
  int ends[2] = {-1, -1};
  std::thread writer;
  int descriptor = -1;
  const std::string path = ::testing::TempDir() + "/webp-after-a-prefix";
  if (regular) {
    Bytes prefixed = {'p', 'r', 'e', 'f', 'i', 'x', '!'};
    prefixed.insert(prefixed.end(), file.begin(), file.end());
    std::FILE* out = std::fopen(path.c_str(), "wb");
    EXPECT_EQ(std::fwrite(prefixed.data(), 1, prefixed.size(), out), prefixed.size());
    std::fclose(out);
    descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(lseek(descriptor, 7, SEEK_SET), 7);
  } else {
    EXPECT_EQ(pipe(ends), 0);
    descriptor = ends[0];
    writer = std::thread([&] {
      for (size_t at = 0; at < file.size();) {
        const ssize_t put = write(ends[1], file.data() + at, std::min<size_t>(1000, file.size() - at));
        if (put <= 0) break;
        at += static_cast<size_t>(put);
      }
      close(ends[1]);
    });
  }
  Image image;
  try {
    const std::unique_ptr<ByteSource> input = ByteSource::OpenDescriptor(descriptor, "in.webp");
    EXPECT_EQ(input->regularFile() >= 0, regular);
    image = ReadWholeImage(*OpenWebpSource(*input));
  } catch (...) {
    if (writer.joinable()) writer.join();
    close(descriptor);
    std::remove(path.c_str());
    throw;
  }
  if (writer.joinable()) writer.join();
  close(descriptor);
  std::remove(path.c_str());
  return image;
}

// libwebp reads lossless data in place from its start: in memory, mapped
// from a file, or gathered from a pipe, the pixels are the same; a file
// cut short is refused from each.
TEST(WebpFormat, LosslessDataIsReadInPlaceFromMemoryAFileAndAPipe) {
  const Image image = PatternImage(211, 97);
  const Bytes file = MakeWebp(image, true);
  EXPECT_EQ(DecodeWebp(file, "in.webp").pixels, image.pixels);
  for (const bool regular : {true, false}) {
    SCOPED_TRACE(regular ? "file" : "pipe");
    EXPECT_EQ(ReadFromDescriptor(file, regular).pixels, image.pixels);
    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2));
    EXPECT_THROW(ReadFromDescriptor(cut, regular), ImageError);
  }
}

TEST(WebpFormat, LossyQualityAndGray) {
  const Image image = GradientImage(64, 64);
  const Bytes low = EncodeWebp(image, WebpOptions{10, false}, "low.webp");
  const Bytes high = EncodeWebp(image, WebpOptions{95, false}, "high.webp");
  EXPECT_LT(low.size(), high.size());
  // "VP8 " is the lossy bitstream, "VP8L" the lossless one.
  EXPECT_NE(ChunkAt(high, "VP8 "), std::string::npos);
  const Image back = DecodeWebp(high, "high.webp");
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    // Even at quality 95 the lossy form only comes close, so each sample may differ by up to 8.
    ASSERT_NEAR(back.pixels[i], image.pixels[i], 8) << i;
  }
  // WebP has no gray form, so one channel comes back as three equal ones. Lossless coding lets the
  // values be compared exactly.
  Image gray;
  gray.width = 3;
  gray.height = 1;
  gray.channels = 1;
  gray.pixels = {0, 100, 255};
  const Image asRgb = DecodeWebp(EncodeWebp(gray, WebpOptions{92, true}, "g.webp"), "g.webp");
  EXPECT_EQ(asRgb.channels, 3);
  EXPECT_EQ(asRgb.pixels, (Bytes{0, 0, 0, 100, 100, 100, 255, 255, 255}));
}

TEST(WebpFormat, CarriesTheProfileExifAndXmpChunks) {
  Image image = PatternImage(8, 8);
  image.iccProfile = MakeIccProfile(500);
  // Six bytes of JPEG prefix and ten of data, which is why the chunk's length is expected to be 10
  // below.
  image.exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
  image.metadata.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  const Bytes file = EncodeWebp(image, WebpOptions{92, true}, "out.webp");
  // The EXIF chunk holds the data without JPEG's "Exif\0\0".
  const size_t exif = ChunkAt(file, "EXIF");
  ASSERT_NE(exif, std::string::npos);
  // The length is little-endian, so its first byte is enough for a value this small.
  EXPECT_EQ(file[exif + 4], 10);
  EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(exif + 8),
                  file.begin() + static_cast<std::ptrdiff_t>(exif + 12)),
            (Bytes{'I', 'I', 42, 0}));
  EXPECT_NE(ChunkAt(file, "ICCP"), std::string::npos);
  const Image back = DecodeWebp(file, "out.webp");
  EXPECT_EQ(back.iccProfile, image.iccProfile);
  // Equality with the 16 bytes given above means that the decoder puts the prefix back.
  EXPECT_EQ(back.exif, image.exif);
  EXPECT_EQ(back.metadata.xmp, image.metadata.xmp);
  EXPECT_EQ(back.pixels, image.pixels);
}

// `image` with alpha added: none of it opaque, only its lower rows from
// `translucentFrom` on (rows above opaque), or all of it opaque.
Image WithAlphaFrom(const Image& rgb, int32_t translucentFrom) {
  Image rgba = rgb;
  rgba.channels = 4;
  rgba.pixels.clear();
  const size_t rowBytes = rgb.RowBytes();
  for (size_t i = 0; i < rgb.pixels.size(); i += 3) {
    const bool opaque = static_cast<int32_t>(i / rowBytes) < translucentFrom;
    rgba.pixels.insert(rgba.pixels.end(), {rgb.pixels[i], rgb.pixels[i + 1], rgb.pixels[i + 2],
                                           opaque ? uint8_t{255} : static_cast<uint8_t>(i * 5)});
  }
  return rgba;
}

// Our encoder, which watches for a signal as it goes and builds its
// picture band by band, gives the bytes of libwebp's one-step calls, lossy
// and lossless, with alpha and without, whatever the bands' heights (odd
// ones leave a row over for the next band's pair).
TEST(WebpFormat, EncodedBytesAreThoseOfLibwebpsOneStepCalls) {
  const Image rgb = PatternImage(37, 21);
  const struct {
    const char* what;
    Image image;
  } cases[] = {
      {"RGB", rgb},
      {"RGBA", WithAlphaFrom(rgb, 0)},
      {"RGBA opaque above row 9", WithAlphaFrom(rgb, 9)},
      {"RGBA opaque", WithAlphaFrom(rgb, rgb.height)},
  };
  for (const auto& test : cases) {
    const Image& image = test.image;
    const int stride = image.width * image.channels;
    for (const bool lossless : {false, true}) {
      uint8_t* theirs = nullptr;
      const size_t size =
          lossless ? (image.channels == 4 ? WebPEncodeLosslessRGBA : WebPEncodeLosslessRGB)(
                         image.pixels.data(), image.width, image.height, stride, &theirs)
                   : (image.channels == 4 ? WebPEncodeRGBA : WebPEncodeRGB)(
                         image.pixels.data(), image.width, image.height, stride, 80, &theirs);
      const Bytes expected(theirs, theirs + size);
      WebPFree(theirs);
      for (const int32_t band : {1, 2, 3, 7, 21}) {
        SCOPED_TRACE(std::string(test.what) + (lossless ? " lossless" : " lossy") + ", bands of " +
                     std::to_string(band));
        VectorSink output;
        const auto sink = OpenWebpSink(image, WebpOptions{80, lossless}, output, "out.webp");
        for (int32_t y = 0; y < image.height; y += band) {
          sink->WriteRows(image.pixels.data() + static_cast<size_t>(y) * image.RowBytes(),
                          image.RowBytes(), std::min(band, image.height - y));
        }
        sink->Finish();
        EXPECT_EQ(output.bytes, expected);
      }
      EXPECT_EQ(EncodeWebp(image, WebpOptions{80, lossless}, "out.webp"), expected);
    }
  }
}

TEST(WebpFormat, RefusesWhatWebpCannotHoldAndDamagedFiles) {
  try {
    // One pixel past the limit: a side is stored in 14 bits, and 16383 is the largest allowed.
    EncodeWebp(PatternImage(16384, 1), WebpOptions{}, "wide.webp");
    ADD_FAILURE() << "accepted";
  } catch (const ImageError& e) {
    EXPECT_NE(std::string(e.what()).find("at most 16383 pixels a side"), std::string::npos);
  }
  Bytes cut = MakeWebp(PatternImage(20, 20), false);
  // Half a file must raise an error rather than yield a partly decoded image.
  cut.resize(cut.size() / 2);
  EXPECT_THROW(DecodeWebp(cut, "cut.webp"), ImageError);
}

}  // namespace
