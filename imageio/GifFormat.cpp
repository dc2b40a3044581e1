// The GIF still reader. The composer reads the records up to the end of
// the first frame; the records after it are walked by our own code (an
// image descriptor, a colour table, sub-blocks), which counts frames
// without decoding them.
#include "GifFormat.h"

#include <algorithm>
#include <cstring>

#include "Cancellation.h"
#include "GifAnimation.h"
#include "HeldRaster.h"
#include "ImageErrors.h"
#include "Messages.h"

namespace velbrook::imageio {

namespace {

// No GIF is longer: beyond it the input is refused, however it goes on.
constexpr uint64_t kMaxFileBytes = uint64_t{1} << 32;

// The records after the first frame, walked to the trailer: frames counted,
// extensions passed over. False when the file is damaged or cut short.
class RecordWalker {
 public:
  explicit RecordWalker(ByteSource& input) : input_(input) {}

  bool CountFrames(int32_t& frames) {
    while (true) {
      const int introducer = Byte();
      if (introducer == 0x3B) return true;  // trailer
      if (introducer == 0x21) {
        if (Byte() < 0 || !SkipSubBlocks()) return false;
      } else if (introducer == 0x2C) {
        if (!SkipFrame()) return false;
        if (frames < INT32_MAX) ++frames;
        if (frames % 256 == 0) input_.cancellation().ThrowIfRequested();
      } else {
        return false;
      }
    }
  }

 private:
  int Byte() {
    uint8_t byte = 0;
    return input_.Read(&byte, 1) == 1 ? byte : -1;
  }
  bool Skip(size_t count) {
    uint8_t chunk[256];
    for (size_t step; count > 0; count -= step) {
      step = std::min(count, sizeof chunk);
      if (input_.Read(chunk, step) != step) return false;
    }
    return true;
  }
  bool SkipSubBlocks() {
    for (int length; (length = Byte()) != 0;) {
      if (length < 0 || !Skip(static_cast<size_t>(length))) return false;
    }
    return true;
  }
  // Left, top, width, height, flags; a local colour table of 2^(n+1)
  // entries when the flags say so; the LZW code size; the data.
  bool SkipFrame() {
    uint8_t descriptor[9];
    if (input_.Read(descriptor, sizeof descriptor) != sizeof descriptor) return false;
    if ((descriptor[8] & 0x80) != 0 && !Skip(3u << ((descriptor[8] & 7) + 1))) return false;
    return Byte() >= 0 && SkipSubBlocks();
  }

  ByteSource& input_;
};

}  // namespace

bool LooksLikeGif(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 6 && std::memcmp(bytes.data(), "GIF8", 4) == 0 &&
         (bytes[4] == '7' || bytes[4] == '9') && bytes[5] == 'a';
}

std::unique_ptr<RowSource> OpenGifSource(ByteSource& input, const SizeCheck& check) {
  input.Limit(input.offset() + kMaxFileBytes, "the GIF file is too large (longer than any GIF)");
  // The caller's image beside the screen.
  GifComposer composer(input, check, 4);
  composer.NextFrame();
  RefuseBomb(composer, input);
  ImageInfo info = FrameInfo(composer);
  info.metadata = composer.metadata();
  std::unique_ptr<Raster> canvas = composer.TakeCanvas();
  CompactRgba(canvas->data, uint64_t{static_cast<uint32_t>(info.width)} * static_cast<uint32_t>(info.height), info.channels);
  info.pages = 1;
  if (!RecordWalker(input).CountFrames(info.pages)) {
    Warn(input.name() + ": the GIF file is damaged after its first frame, which is read");
  }
  return HeldRows(std::move(info), std::move(canvas));
}

Image DecodeGif(const std::vector<uint8_t>& bytes, const std::string& name, const SizeCheck& check) {
  ByteSource input(bytes.data(), bytes.size(), name);
  return ReadWholeImage(*OpenGifSource(input, check));
}

}  // namespace velbrook::imageio
