// Animations read and written a frame at a time: a reader gives each frame
// composed on the canvas as rows (the next frame is composed only when
// asked for), a writer takes each resized frame whole and keeps only what
// it has encoded. Which formats read or write them is in the format table
// (openFrames, openFrameWriter).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "Image.h"
#include "ImageFormat.h"
#include "ImageSize.h"
#include "RowSink.h"
#include "RowSource.h"

namespace velbrook::imageio {

// What every frame of an animation shares.
struct AnimationHeader {
  int32_t width = 0;
  int32_t height = 0;
  // Times the animation repeats: 0 for ever, -1 when its file said nothing
  // (a GIF without a loop extension, played once).
  int32_t loops = -1;
  std::vector<std::string> comments;  // as the format keeps them (GIF)
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;

  // The canvas's size and the loop count known before the first frame.
  const AnimationHeader& header() const { return header_; }
  // The next frame composed, as rows that stay valid until the next call
  // (its channels as a still reader would give it); null after the last.
  // Throws ImageError naming the input.
  virtual std::unique_ptr<RowSource> NextFrame() = 0;
  // How long the frame given last shows, in milliseconds.
  virtual int32_t delayMs() const = 0;

 protected:
  FrameSource() = default;
  AnimationHeader header_;
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  FrameSink(const FrameSink&) = delete;
  FrameSink& operator=(const FrameSink&) = delete;

  // A frame of the header's size, 1 to 4 channels of 8 bits, shown for
  // `delayMs`. Throws ImageError naming the output.
  virtual void AddFrame(const Image& frame, int32_t delayMs) = 0;
  // After the last frame: the rest of the file.
  virtual void Finish() = 0;

 protected:
  FrameSink() = default;
};

// `frame`'s pixels as RGBA (gray widened, alpha 255 where it has none).
std::vector<uint8_t> RgbaSamples(const Image& frame);

// The frames of `input` when its format is read as an animation, else
// null with nothing read. Its frames together may be at most `pixelLimit`
// pixels (frames x canvas), so a file of endless tiny frames cannot make
// endless work; beyond, ImageError (kTooLarge) naming the input.
std::unique_ptr<FrameSource> OpenFrameSource(ByteSource& input, const SizeCheck& check,
                                             int64_t pixelLimit);

// True for the formats written as animations.
bool WritesAnimation(ImageFormat format);

// An animation file written frame by frame through OutputFile (as
// ImageFileWriter writes a still): nothing replaces `path` until Commit.
class AnimationFileWriter {
 public:
  AnimationFileWriter(const std::string& path, ImageFormat format, const AnimationHeader& header,
                      const WriteOptions& options = {},
                      const Cancellation& cancellation = Cancellation::Never());
  void AddFrame(const Image& frame, int32_t delayMs);
  void Commit();

 private:
  std::string path_;
  ImageFormat format_;
  OutputFileSink bytes_;
  std::unique_ptr<FrameSink> encoder_;
};

}  // namespace velbrook::imageio
