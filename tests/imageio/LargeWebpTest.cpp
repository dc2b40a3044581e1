// Lossy WebP output above 4096 x 4096 pixels, where the writer has
// libwebp write as it goes rather than record every token first: the bytes
// are those of libwebp's own encoder so set, and an image whose modes
// overflow their partition that way gets the bytes of the one-step call.
// Each case encodes tens of megapixels, so these carry the label `large`.
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <cstdint>
#include <vector>

#include "FormatFixtures.h"
#include "WebpFormat.h"

using namespace velbrook::imageio;

namespace {

constexpr int kQuality = 92;  // the writer's default

// libwebp's encode of the whole image imported at once, as WebPEncodeRGB
// does it, with the low-memory setting given.
Bytes LibwebpEncode(const Image& image, bool lowMemory) {
  WebPConfig config;
  WebPPicture picture;
  EXPECT_NE(WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, kQuality), 0);
  EXPECT_NE(WebPPictureInit(&picture), 0);
  config.low_memory = lowMemory ? 1 : 0;
  picture.width = image.width;
  picture.height = image.height;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool encoded = WebPPictureImportRGB(&picture, image.pixels.data(),
                                            static_cast<int>(image.RowBytes())) != 0 &&
                       WebPEncode(&config, &picture) != 0;
  EXPECT_TRUE(encoded) << "libwebp error " << picture.error_code;
  const Bytes bytes(writer.mem, writer.mem + writer.size);
  WebPPictureFree(&picture);
  WebPMemoryWriterClear(&writer);
  return bytes;
}

// Our writer, fed bands of 256 rows as the module renders them.
Bytes OurEncode(const Image& image) {
  VectorSink output;
  const auto sink = OpenWebpSink(image, WebpOptions{kQuality, false}, output, "big.webp");
  constexpr int32_t kBand = 256;
  for (int32_t y = 0; y < image.height; y += kBand) {
    sink->WriteRows(image.pixels.data() + static_cast<size_t>(y) * image.RowBytes(),
                    image.RowBytes(), std::min(kBand, image.height - y));
  }
  sink->Finish();
  return std::move(output.bytes);
}

TEST(LargeWebp, AboveSixteenMegapixelsTheEncoderWritesAsItGoes) {
  const struct {
    int32_t width, height;
    bool lowMemory;
  } cases[] = {{4096, 4096, false}, {4097, 4096, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // Smooth ramps, as a photograph's sky: few tokens, quick to encode.
    const Image image = GradientImage(c.width, c.height);
    const Bytes ours = OurEncode(image);
    EXPECT_EQ(ours, LibwebpEncode(image, c.lowMemory));
    EXPECT_NE(ours, LibwebpEncode(image, !c.lowMemory)) << "the two encoders gave the same bytes";
  }
}

TEST(LargeWebp, ModesPastTheirPartitionAreEncodedAsTheOneStepCallDoes) {
  // Every sample at random: every macroblock takes costly intra modes, so
  // 5000 x 5000 of it passes the 512 KiB of modes that libwebp's
  // low-memory encoder can write.
  const Image image = PatternImage(5000, 5000);
  uint8_t* theirs = nullptr;
  const size_t size = WebPEncodeRGB(image.pixels.data(), image.width, image.height,
                                    static_cast<int>(image.RowBytes()), kQuality, &theirs);
  ASSERT_GT(size, 0u);
  const Bytes expected(theirs, theirs + size);
  WebPFree(theirs);
  EXPECT_EQ(OurEncode(image), expected);
}

}  // namespace
