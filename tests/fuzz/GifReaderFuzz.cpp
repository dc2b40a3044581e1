// GIF decoding of arbitrary bytes: a valid image or an ImageError with one
// clear line, never a crash, a hang or a large allocation (a bomb, a deep
// animation and a frame past its screen among the seeds). The same bytes
// read as an animation: every frame composed and well formed, the first
// the still reader's image, or one clear refusal (frames x screen beyond
// the bound among the seeds).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Animation.h"
#include "GifAnimation.h"
#include "GifFormat.h"
#include "ReaderChecks.h"

using namespace velbrook::imageio;

namespace {

// The frames' pixels together, at most: a quarter of the fuzz bound for one
// image, so that an input that walks many large frames stays fast (the
// seed of frames past the bound, on a 1024 x 1024 screen, still meets it).
constexpr int64_t kFuzzFramePixels = kFuzzMaxPixels / 4;

void ReadEveryFrame(const uint8_t* data, size_t size, const std::optional<Image>& still) {
  ByteSource input(data, size, kFuzzInputName);
  try {
    const std::unique_ptr<FrameSource> frames = OpenGifFrames(input, FuzzSizeCheck(), kFuzzFramePixels);
    bool first = true;
    while (const std::unique_ptr<RowSource> rows = frames->NextFrame()) {
      const Image frame = ReadWholeImage(*rows);
      RequireValidImage(frame);
      Require(frames->delayMs() >= 0, "a frame's delay is not negative");
      if (first && still) {
        Require(frame.pixels == still->pixels && frame.channels == still->channels,
                "the first frame is the still reader's image");
      }
      first = false;
    }
  } catch (const ImageError& error) {
    RequireClearMessage(error.what(), kFuzzInputName);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<Image> decoded = DecodeOrRefuse(DecodeGif, std::vector<uint8_t>(data, data + size));
  if (decoded) Require(decoded->pages >= 1, "at least the frame read is counted");
  ReadEveryFrame(data, size, decoded);
  return 0;
}
