// `velbrook resize` of a GIF animation through the real module: each frame
// of an animated output is the module's resize of that frame as composed
// (the same as resizing the frame written out as a still), the animation's
// delays and loop count kept; other formats get the first frame with a
// note. And --palette's palette made for a PNG without one.
#include <gtest/gtest.h>

#include <webp/demux.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Animation.h"
#include "CommandRunner.h"
#include "FormatFixtures.h"
#include "GifAnimation.h"
#include "GifFixtures.h"
#include "ImageFile.h"
#include "PngFormat.h"

using namespace velbrook::imageio;

namespace {

// Halves an animated GIF with the program and checks the frames that come out. The fixture writes
// in.gif from shape_ before each test and Half runs the command on it. WebpFrames and GifFrames
// decode an animated output into the same Frames form, while FramesResizedAsStills builds the
// expected pixels by sending each composed frame through the program as a PNG. These two sizes
// label the composed frames, so they must agree with the screen of the GIF that DisposalAnimation
// describes.
constexpr int kScreenWidth = 24;
constexpr int kScreenHeight = 16;

struct DecoderDelete {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The two lists run in parallel: delays[i] belongs to rgba[i]. A default object, with no frames
// and size 0, stands for a file that could not be decoded.
struct Frames {
  int width = 0;
  int height = 0;
  int loops = 0;
  std::vector<Bytes> rgba;
  std::vector<int> delays;  // milliseconds
};

Frames WebpFrames(const Bytes& file) {
  Frames frames;
  // WebPData only points at the bytes, so the file must stay alive as long as the decoder.
  const WebPData data = {file.data(), file.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  const std::unique_ptr<WebPAnimDecoder, DecoderDelete> decoder(WebPAnimDecoderNew(&data, &options));
  WebPAnimInfo info;
  // Returning the empty Frames lets the caller's size and count checks report the failure.
  if (!decoder || WebPAnimDecoderGetInfo(decoder.get(), &info) == 0) return frames;
  frames.width = static_cast<int>(info.canvas_width);
  frames.height = static_cast<int>(info.canvas_height);
  frames.loops = static_cast<int>(info.loop_count);
  // The first factor is widened so the product is computed in size_t, not in 32 bits.
  const size_t bytes = size_t{info.canvas_width} * info.canvas_height * 4;
  for (int shown = 0; WebPAnimDecoderHasMoreFrames(decoder.get()) != 0;) {
    uint8_t* pixels = nullptr;
    int end = 0;
    if (WebPAnimDecoderGetNext(decoder.get(), &pixels, &end) == 0) break;
    // The pixels belong to the decoder, which reuses the buffer for the next frame, so they are
    // copied here.
    frames.rgba.emplace_back(pixels, pixels + bytes);
    // The decoder gives the time at which each frame ends, counted from the start, and the
    // difference is the delay: ends of 100 and 250 give delays of 100 and 150.
    frames.delays.push_back(end - shown);
    shown = end;
  }
  return frames;
}

Frames GifFrames(const Bytes& file) {
  Frames frames;
  ByteSource input(file.data(), file.size(), "out.gif");
  const std::unique_ptr<FrameSource> source = OpenGifFrames(input, {}, INT64_MAX);
  while (const std::unique_ptr<RowSource> rows = source->NextFrame()) {
    frames.rgba.push_back(RgbaSamples(ReadWholeImage(*rows)));
    // The source reports the delay of the frame it is at, so it is read before NextFrame moves on.
    frames.delays.push_back(source->delayMs());
  }
  frames.width = source->header().width;
  frames.height = source->header().height;
  frames.loops = source->header().loops;
  return frames;
}

class ResizeAnimation : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    WriteBytes(Path("in.gif"), MakeGif(shape_));
  }
  Outcome Half(const std::string& in, const std::string& out,
               std::vector<std::string> more = {}, const std::string& command = "resize") const {
    // At 50 percent the 24 x 16 screen becomes 12 x 8. Extra options go after the fixed words.
    std::vector<std::string> words = {command, Path(in), Path(out), "--scale", "50"};
    words.insert(words.end(), more.begin(), more.end());
    return Run(words);
  }
  // Each composed frame written as a still PNG and resized so: what the
  // module makes of it, as RGBA.
  std::vector<Bytes> FramesResizedAsStills(const std::string& command = "resize") const {
    // The stills and their halves stay in the folder as frame0.png, frame0-half.png and so on. The
    // same command must be used here as for the animation, since resize and resample need not give
    // equal pixels.
    std::vector<Bytes> resized;
    int i = 0;
    for (const Bytes& rgba : ComposedFrames(shape_)) {
      Image frame;
      frame.width = kScreenWidth;
      frame.height = kScreenHeight;
      frame.channels = 4;
      frame.pixels = rgba;
      const std::string name = "frame" + std::to_string(i++);
      WriteBytes(Path(name + ".png"), EncodePng(frame, name));
      const Outcome outcome = Half(name + ".png", name + "-half.png", {}, command);
      // This cannot be an ASSERT, which needs a function returning void.
      EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
      resized.push_back(RgbaSamples(ReadImageFile(Path(name + "-half.png"))));
    }
    return resized;
  }

  // The GIF on disk and the expected frames and delays both come from this one description, so
  // they cannot drift apart.
  const GifShape shape_ = DisposalAnimation();
};

// The module's frames (resize), and the engine's (resample) alike.
TEST_F(ResizeAnimation, EachFrameIsTheModulesResizeOfTheComposedFrame) {
  for (const char* command : {"resize", "resample"}) {
    SCOPED_TRACE(command);
    // Lossless output is what allows the pixels to be compared for equality below.
    const Outcome outcome = Half("in.gif", "out.webp", {"--lossless"}, command);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const Frames frames = WebpFrames(ReadBytes(Path("out.webp")));
    EXPECT_EQ(frames.width, kScreenWidth / 2);
    EXPECT_EQ(frames.height, kScreenHeight / 2);
    EXPECT_EQ(frames.loops, 3);
    const std::vector<Bytes> expected = FramesResizedAsStills(command);
    // The loop indexes both lists, so a differing count has to stop the test first.
    ASSERT_EQ(frames.rgba.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(frames.rgba[i], expected[i]) << "frame " << i;
      // GIF counts delays in hundredths of a second and Frames in milliseconds, so a stored delay
      // of 7 should read back as 70.
      EXPECT_EQ(frames.delays[i], shape_.frames[i].delay * 10) << "frame " << i;
    }
  }
}

// Only size, loops, frame count and delays are compared. A GIF frame is limited to a palette, so
// its pixels need not equal the resized ones.
TEST_F(ResizeAnimation, GifOutputKeepsFramesDelaysAndLoops) {
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--dither"}}) {
    SCOPED_TRACE(options.size());
    const Outcome outcome = Half("in.gif", "out.gif", options);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const Frames frames = GifFrames(ReadBytes(Path("out.gif")));
    EXPECT_EQ(frames.width, kScreenWidth / 2);
    EXPECT_EQ(frames.height, kScreenHeight / 2);
    EXPECT_EQ(frames.loops, 3);
    ASSERT_EQ(frames.rgba.size(), shape_.frames.size());
    for (size_t i = 0; i < frames.delays.size(); ++i) {
      EXPECT_EQ(frames.delays[i], shape_.frames[i].delay * 10) << i;
    }
  }
}

TEST_F(ResizeAnimation, OtherFormatsGetTheFirstFrameWithANote) {
  const Outcome outcome = Half("in.gif", "out.png");
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "velbrook resize: warning: " + Path("in.gif") +
                             ": holds 5 images; only the first is resized\n");
  EXPECT_EQ(RgbaSamples(ReadImageFile(Path("out.png"))), FramesResizedAsStills().front());
}

// A PNG without a palette gets one made: at most 256 entries, each pixel
// one of them; --dither is a different choice of pixels, and is refused
// where no palette is made.
TEST_F(ResizeAnimation, PaletteIsMadeForAPngWithoutOne) {
  WriteBytes(Path("in.png"), EncodePng(PatternImage(64, 42), "in.png"));
  ASSERT_EQ(Half("in.png", "plain.png", {"--palette"}).exitCode, 0);
  ASSERT_EQ(Half("in.png", "dithered.png", {"--palette", "--dither"}).exitCode, 0);
  const Bytes plain = ReadBytes(Path("plain.png"));
  const std::vector<Bytes> palette = PngChunks(plain, "PLTE");
  ASSERT_EQ(palette.size(), 1u);
  // Each entry takes 3 bytes, so 256 entries fill 768.
  EXPECT_LE(palette[0].size(), 256u * 3);
  const Image back = ReadImageFile(Path("plain.png"));
  // Steps by the image's own channel count but compares just the first three samples with each
  // entry, so an alpha channel would not matter.
  for (size_t i = 0; i < back.pixels.size(); i += static_cast<size_t>(back.channels)) {
    bool found = false;
    for (size_t e = 0; e < palette[0].size() && !found; e += 3) {
      found = std::equal(palette[0].begin() + static_cast<std::ptrdiff_t>(e),
                         palette[0].begin() + static_cast<std::ptrdiff_t>(e + 3),
                         back.pixels.begin() + static_cast<std::ptrdiff_t>(i));
    }
    ASSERT_TRUE(found) << "pixel " << i / 3 << " is in no entry";
  }
  EXPECT_NE(ReadBytes(Path("dithered.png")), plain);
  const Outcome refused = Half("in.png", "out.jpg", {"--dither"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("--dither is for PNG and GIF output"), std::string::npos) << refused.err;
  // PNG can take --dither, so this refusal is about the absent --palette, unlike the JPEG one
  // above.
  const Outcome unmade = Half("in.png", "out.png", {"--dither"});
  EXPECT_EQ(unmade.exitCode, 2);
  EXPECT_EQ(unmade.err, "velbrook resize: --dither diffuses the error of a palette made for the "
                        "image, and PNG output makes one only with --palette; give --palette "
                        "too, or drop --dither\n");
  EXPECT_FALSE(std::filesystem::exists(Path("out.png")));
}

}  // namespace
