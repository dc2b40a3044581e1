// GIF animations read frame by frame and written back, as GIF through
// the quantiser and as animated WebP; the frames expected are the
// format's composition as the fixtures spell it out.
#include <gtest/gtest.h>

#include <webp/demux.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "AnimatedWebpWriter.h"
#include "Animation.h"
#include "GifAnimation.h"
#include "GifFixtures.h"
#include "GifWriter.h"
#include "Quantiser.h"

namespace {

using namespace velbrook::imageio;

struct ReadFrames {
  AnimationHeader header;
  std::vector<Bytes> rgba;
  std::vector<int32_t> delays;
};

ReadFrames ReadGif(const Bytes& file, int64_t limit = INT64_MAX) {
  ByteSource input(file.data(), file.size(), "in.gif");
  const std::unique_ptr<FrameSource> frames = OpenGifFrames(input, {}, limit);
  ReadFrames read;
  while (const std::unique_ptr<RowSource> rows = frames->NextFrame()) {
    read.rgba.push_back(RgbaSamples(ReadWholeImage(*rows)));
    read.delays.push_back(frames->delayMs());
  }
  read.header = frames->header();
  return read;
}

Image RgbaImage(const Bytes& rgba, int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = 4;
  image.pixels = rgba;
  return image;
}

TEST(GifAnimation, EveryFrameIsComposedAsTheFormatDefines) {
  const GifShape shape = DisposalAnimation();
  const ReadFrames read = ReadGif(MakeGif(shape));
  const std::vector<Bytes> expected = ComposedFrames(shape);
  ASSERT_EQ(read.rgba.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.rgba[i], expected[i]);
    EXPECT_EQ(read.delays[i], shape.frames[i].delay * 10);
  }
  EXPECT_EQ(read.header.width, 24);
  EXPECT_EQ(read.header.height, 16);
  EXPECT_EQ(read.header.loops, 3);
}

// Frames times the screen beyond the limit: refused at the frame that
// passes it, however small the frames in the file.
TEST(GifAnimation, FramesBeyondThePixelLimitAreRefused) {
  const Bytes file = MakeGif(DisposalAnimation());
  EXPECT_EQ(ReadGif(file, 5 * 24 * 16).rgba.size(), 5u);
  try {
    ReadGif(file, 5 * 24 * 16 - 1);
    ADD_FAILURE() << "read past the limit";
  } catch (const ImageError& e) {
    EXPECT_EQ(e.problem, ImageProblem::kTooLarge);
    EXPECT_NE(std::string(e.what()).find("--limit-pixels"), std::string::npos) << e.what();
  }
}

// A few colours and binary alpha come back exactly; the loop count, the
// delays and a comment too.
TEST(GifAnimation, WrittenGifReadsBackFrameForFrame) {
  const GifShape shape = DisposalAnimation();
  const std::vector<Bytes> frames = ComposedFrames(shape);
  for (const bool dither : {false, true}) {
    SCOPED_TRACE(dither);
    VectorSink out;
    const std::unique_ptr<FrameSink> sink = OpenGifFrameSink({24, 16, 7, {"a comment"}}, out, "out.gif", dither);
    for (size_t i = 0; i < frames.size(); ++i) sink->AddFrame(RgbaImage(frames[i], 24, 16), 100 * static_cast<int32_t>(i));
    sink->Finish();
    const ReadFrames read = ReadGif(out.bytes);
    EXPECT_EQ(read.header.loops, 7);
    EXPECT_EQ(read.header.comments, std::vector<std::string>{"a comment"});
    ASSERT_EQ(read.rgba.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(read.rgba[i], frames[i]) << i;
      EXPECT_EQ(read.delays[i], 100 * static_cast<int32_t>(i));
    }
  }
  // A still has no loop extension.
  const Bytes still = EncodeGif(RgbaImage(frames[0], 24, 16), "still.gif", false);
  const ReadFrames read = ReadGif(still);
  EXPECT_EQ(read.header.loops, -1);
  ASSERT_EQ(read.rgba.size(), 1u);
  EXPECT_EQ(read.rgba[0], frames[0]);
}

struct DecoderDelete {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

TEST(GifAnimation, WrittenWebpReadsBackFrameForFrame) {
  const std::vector<Bytes> frames = ComposedFrames(DisposalAnimation());
  VectorSink out;
  const std::unique_ptr<FrameSink> sink =
      OpenWebpFrameSink({24, 16, -1, {}}, out, "out.webp", WebpOptions{90, true});
  for (const Bytes& frame : frames) sink->AddFrame(RgbaImage(frame, 24, 16), 250);
  sink->Finish();
  const WebPData data = {out.bytes.data(), out.bytes.size()};
  WebPAnimDecoderOptions options;
  ASSERT_NE(WebPAnimDecoderOptionsInit(&options), 0);
  options.color_mode = MODE_RGBA;
  const std::unique_ptr<WebPAnimDecoder, DecoderDelete> decoder(WebPAnimDecoderNew(&data, &options));
  ASSERT_TRUE(decoder);
  WebPAnimInfo info;
  ASSERT_NE(WebPAnimDecoderGetInfo(decoder.get(), &info), 0);
  EXPECT_EQ(info.canvas_width, 24u);
  EXPECT_EQ(info.canvas_height, 16u);
  EXPECT_EQ(info.frame_count, frames.size());
  EXPECT_EQ(info.loop_count, 1u);  // played once, as the GIF without a loop extension
  for (size_t i = 0; i < frames.size(); ++i) {
    uint8_t* pixels = nullptr;
    int timestamp = 0;
    ASSERT_NE(WebPAnimDecoderGetNext(decoder.get(), &pixels, &timestamp), 0);
    EXPECT_EQ(timestamp, 250 * static_cast<int>(i + 1));  // the frame's end
    EXPECT_EQ(Bytes(pixels, pixels + frames[i].size()), frames[i]) << i;
  }
}

// More colours than a palette holds: 256 entries at most, the same bytes
// each time, and dithering a choice that changes them.
TEST(Quantiser, MakesAPaletteOfAtMost256ColoursTheSameEachTime) {
  Image image;
  image.width = 64;
  image.height = 48;
  image.channels = 3;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      image.pixels.insert(image.pixels.end(), {static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 5),
                                               static_cast<uint8_t>((x * y) % 256)});
    }
  }
  const QuantisedImage plain = Quantise(image, {false, false}, "x");
  const QuantisedImage dithered = Quantise(image, {true, false}, "x");
  EXPECT_LE(plain.palette.size(), 256u * 4);
  EXPECT_EQ(plain.indices.size(), 64u * 48);
  for (const uint8_t index : plain.indices) ASSERT_LT(size_t{index} * 4, plain.palette.size());
  EXPECT_EQ(Quantise(image, {false, false}, "x").indices, plain.indices);
  EXPECT_EQ(Quantise(image, {true, false}, "x").indices, dithered.indices);
  EXPECT_NE(dithered.indices, plain.indices);
}

}  // namespace
