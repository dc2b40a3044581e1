// A GIF's frames composed one after another on its logical screen, as the
// format defines them: each frame painted at its offset (clipped to the
// screen), with its own colour table or the global one, its transparent
// index left showing what lies below, interlaced lines in their rows; and
// before the next frame, the frame's disposal (0 and 1: left in place,
// 2: its rectangle cleared to transparent, as browsers show the
// background, 3: its rectangle as it was before it). The file is read as
// it goes, so memory is the screen and, for disposal 3, a copy of the
// screen, however many frames follow. Not a row source itself: the still
// reader (GifFormat) and the animation reader (OpenGifFrames) are built
// on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "HeldRaster.h"
#include "Image.h"
#include "ImageSize.h"
#include "Metadata.h"

struct GifFileType;

namespace velbrook::imageio {

class FrameSource;

class GifComposer {
 public:
  // Reads the screen descriptor and checks its size against `check`, then
  // that the screen twice over (and `heldBytesPerPixel` more a pixel, the
  // caller's) fits the memory budget. Throws ImageError naming the input.
  GifComposer(ByteSource& input, const SizeCheck& check, uint64_t heldBytesPerPixel);
  ~GifComposer();
  GifComposer(const GifComposer&) = delete;
  GifComposer& operator=(const GifComposer&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

  // The records up to the next frame's end, that frame composed on the
  // screen. False at the trailer. Throws ImageError (kDamaged) for data
  // that is malformed or ends early, Interrupted once the input's token is
  // requested (polled every 64 lines and at every record).
  bool NextFrame();

  // The screen as the last frame left it: RGBA, rows top to bottom.
  const uint8_t* canvas() const { return canvas_->data; }
  std::unique_ptr<Raster> TakeCanvas() { return std::move(canvas_); }
  uint64_t Pixels() const;

  // Of the frame composed last: its delay in hundredths of a second and
  // the pixels it painted.
  int32_t delay() const { return delay_; }
  uint64_t painted() const { return painted_; }
  int32_t frames() const { return frames_; }
  // The NETSCAPE2.0 loop count read so far: 0 for ever, -1 when the file
  // has none (played once).
  int32_t loops() const { return loops_; }
  // True while every colour table used is gray.
  bool gray() const { return gray_; }
  // Comments, up to a bound.
  const Metadata& metadata() const { return metadata_; }

  // What giflib's reads go through (GifAnimation.cpp).
  struct Input;

 private:
  struct Frame {
    int32_t left = 0, top = 0, width = 0, height = 0;  // clipped to the screen
  };
  [[noreturn]] void Fail(const std::string& what) const;
  void ReadExtension();
  void ReadApplication(int code, const uint8_t* block);
  void DecodeFrame();
  void UsePalette(const void* colourMap);
  void Dispose();
  void SaveRectangle(const Frame& frame);

  std::unique_ptr<Input> input_;
  const std::string name_;
  struct GifClose {
    void operator()(GifFileType* gif) const;
  };
  std::unique_ptr<GifFileType, GifClose> gif_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::unique_ptr<Raster> canvas_;
  std::unique_ptr<Raster> previous_;  // for disposal 3, allocated at its first use
  // The graphic control for the next frame.
  int transparent_ = -1;
  int disposal_ = 0;
  int32_t nextDelay_ = 0;
  // The frame composed last, undone by its disposal before the next.
  Frame last_;
  int lastDisposal_ = 0;
  int32_t delay_ = 0;
  uint64_t painted_ = 0;
  int32_t frames_ = 0;
  int32_t loops_ = -1;
  bool gray_ = true;
  std::vector<uint8_t> palette_;
  Metadata metadata_;
  size_t commentBytes_ = 0;
};

// The header of the frame composed last as a row source gives it: gray
// while every colour table is, alpha unless every pixel of the screen is
// opaque.
ImageInfo FrameInfo(const GifComposer& composer);

// Throws ImageError (kDamaged) when the screen is more pixels than the
// data read up to the first frame's end can paint: a bomb.
void RefuseBomb(const GifComposer& composer, const ByteSource& input);

// The frames of a GIF, as OpenFrameSource (Animation.h) gives them.
std::unique_ptr<FrameSource> OpenGifFrames(ByteSource& input, const SizeCheck& check,
                                           int64_t pixelLimit);

}  // namespace velbrook::imageio
