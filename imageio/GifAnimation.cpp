// The GIF composer. giflib reads the screen descriptor and each frame's
// records, decoding LZW data a line at a time from our input function;
// nothing giflib keeps grows with the frames (DGifSlurp, which keeps them
// all, is not used).
#include "GifAnimation.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "AlphaPlanes.h"
#include "Animation.h"
#include "ImageErrors.h"

namespace velbrook::imageio {

namespace {

// An LZW code of up to 12 bits stands for at most 4096 pixels, so data
// never paints more than 4096 pixels a byte read; a screen larger than
// that many times the bytes up to the first frame's end is a bomb.
constexpr uint64_t kMaxPixelsPerByte = 4096;
// Comment text kept from a file, at most.
constexpr size_t kMaxCommentBytes = 65536;

// Display row of the frame's `line`-th line: an interlaced frame sends
// every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd
// from 1.
int32_t RowOf(int32_t line, int32_t height, bool interlaced) {
  if (!interlaced) return line;
  const int32_t starts[4] = {0, 4, 2, 1};
  const int32_t steps[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const int32_t rows = (height - starts[pass] + steps[pass] - 1) / steps[pass];
    if (line < rows) return starts[pass] + line * steps[pass];
    line -= std::max(rows, 0);
  }
  return line;
}

}  // namespace

// giflib's reads from the byte source; what the source throws is kept and
// giflib told that the data ended.
struct GifComposer::Input {
  ByteSource& source;
  std::exception_ptr failure;
};

namespace {

int ReadInput(GifFileType* gif, GifByteType* out, int count) {
  auto& input = *static_cast<GifComposer::Input*>(gif->UserData);
  try {
    return static_cast<int>(input.source.Read(out, static_cast<size_t>(count)));
  } catch (...) {
    input.failure = std::current_exception();
    return 0;
  }
}

}  // namespace

GifComposer::GifComposer(ByteSource& input, const SizeCheck& check, uint64_t heldBytesPerPixel)
    : input_(new Input{input, nullptr}), name_(input.name()) {
  int error = 0;
  gif_.reset(DGifOpen(input_.get(), ReadInput, &error));
  if (gif_ == nullptr) Fail("truncated or malformed header");
  CheckDeclaredSize(name_, gif_->SWidth, gif_->SHeight, check);
  width_ = gif_->SWidth;
  height_ = gif_->SHeight;
  // The screen, its copy for disposal 3, and what the caller holds.
  CheckMemoryBudget(name_, width_, height_, PlaneBytes(width_, height_, 4 + 4 + heldBytesPerPixel));
  canvas_ = std::make_unique<Raster>(static_cast<size_t>(Pixels()) * 4);
}

GifComposer::~GifComposer() = default;

void GifComposer::GifClose::operator()(GifFileType* gif) const {
  int error = 0;
  DGifCloseFile(gif, &error);
}

uint64_t GifComposer::Pixels() const {
  return uint64_t{static_cast<uint32_t>(width_)} * static_cast<uint32_t>(height_);
}

void GifComposer::Fail(const std::string& what) const {
  if (input_->failure) std::rethrow_exception(input_->failure);
  throw FileError(ImageProblem::kDamaged, name_, "GIF", what);
}

bool GifComposer::NextFrame() {
  while (true) {
    input_->source.cancellation().ThrowIfRequested();
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif_.get(), &type) == GIF_ERROR) {
      Fail(frames_ == 0 ? "truncated before its first frame" : "truncated between frames");
    }
    if (type == EXTENSION_RECORD_TYPE) {
      ReadExtension();
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      Dispose();
      DecodeFrame();
      return true;
    } else if (type == TERMINATE_RECORD_TYPE && frames_ > 0) {
      return false;
    } else {
      Fail("no frame");
    }
  }
}

void GifComposer::ReadExtension() {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif_.get(), &code, &block) == GIF_ERROR) Fail("truncated extension");
  std::string comment;
  bool netscape = false;
  for (bool first = true; block != nullptr; first = false) {
    if (code == GRAPHICS_EXT_FUNC_CODE && first) {
      GraphicsControlBlock control;
      if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_ERROR) Fail("malformed graphic control");
      transparent_ = control.TransparentColor;
      disposal_ = control.DisposalMode;
      nextDelay_ = control.DelayTime;
    } else if (code == COMMENT_EXT_FUNC_CODE) {
      comment.append(reinterpret_cast<const char*>(block + 1), block[0]);
    } else if (code == APPLICATION_EXT_FUNC_CODE) {
      // "NETSCAPE2.0", then a sub-block of 1 and the count, little-endian.
      if (first) netscape = block[0] == 11 && std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0;
      if (!first && netscape && block[0] >= 3 && block[1] == 1) loops_ = block[2] | (block[3] << 8);
    }
    if (DGifGetExtensionNext(gif_.get(), &block) == GIF_ERROR) Fail("truncated extension");
  }
  if (code == COMMENT_EXT_FUNC_CODE && commentBytes_ + comment.size() <= kMaxCommentBytes) {
    commentBytes_ += comment.size();
    metadata_.comments.push_back(std::move(comment));
  }
}

void GifComposer::UsePalette(const void* colourMap) {
  const auto* colours = static_cast<const ColorMapObject*>(colourMap);
  if (colours == nullptr) Fail("a frame without a colour table");
  palette_.assign(256 * 3, 0);
  const size_t entries = static_cast<size_t>(std::clamp(colours->ColorCount, 0, 256));
  for (size_t i = 0; i < entries; ++i) {
    const GifColorType& entry = colours->Colors[i];
    palette_[3 * i] = entry.Red;
    palette_[3 * i + 1] = entry.Green;
    palette_[3 * i + 2] = entry.Blue;
    gray_ = gray_ && entry.Red == entry.Green && entry.Green == entry.Blue;
  }
}

// The last frame's disposal, before the next is painted.
void GifComposer::Dispose() {
  if (lastDisposal_ != DISPOSE_BACKGROUND && lastDisposal_ != DISPOSE_PREVIOUS) return;
  const size_t rowBytes = static_cast<size_t>(last_.width) * 4;
  for (int32_t y = last_.top; y < last_.top + last_.height; ++y) {
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width_) +
                       static_cast<size_t>(last_.left)) * 4;
    if (lastDisposal_ == DISPOSE_BACKGROUND) {
      std::memset(canvas_->data + at, 0, rowBytes);
    } else {
      std::memcpy(canvas_->data + at, previous_->data + at, rowBytes);
    }
  }
}

void GifComposer::SaveRectangle(const Frame& frame) {
  if (!previous_) previous_ = std::make_unique<Raster>(static_cast<size_t>(Pixels()) * 4);
  const size_t rowBytes = static_cast<size_t>(frame.width) * 4;
  for (int32_t y = frame.top; y < frame.top + frame.height; ++y) {
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width_) +
                       static_cast<size_t>(frame.left)) * 4;
    std::memcpy(previous_->data + at, canvas_->data + at, rowBytes);
  }
}

void GifComposer::DecodeFrame() {
  if (DGifGetImageDesc(gif_.get()) == GIF_ERROR) Fail("truncated image descriptor");
  const GifImageDesc& desc = gif_->Image;
  UsePalette(desc.ColorMap != nullptr ? desc.ColorMap : gif_->SColorMap);
  // giflib keeps every descriptor it reads (for DGifSlurp); one at a time
  // is all a stream needs.
  if (gif_->ImageCount > 0) {
    GifFreeSavedImages(gif_.get());
    gif_->ImageCount = 0;
  }
  Frame clipped;
  clipped.left = std::min(desc.Left, width_);
  clipped.top = std::min(desc.Top, height_);
  clipped.width = std::clamp(width_ - desc.Left, 0, desc.Width);
  clipped.height = std::clamp(height_ - desc.Top, 0, desc.Height);
  if (disposal_ == DISPOSE_PREVIOUS) SaveRectangle(clipped);
  std::vector<GifPixelType> line(static_cast<size_t>(std::max(desc.Width, 1)));
  painted_ = 0;
  for (int32_t i = 0; i < desc.Height; ++i) {
    if (i % 64 == 0) input_->source.cancellation().ThrowIfRequested();
    if (DGifGetLine(gif_.get(), line.data(), desc.Width) == GIF_ERROR) Fail("truncated image data");
    const int64_t y = int64_t{desc.Top} + RowOf(i, desc.Height, desc.Interlace);
    if (y >= height_) continue;
    uint8_t* row = canvas_->data + static_cast<size_t>(y) * static_cast<size_t>(width_) * 4;
    for (int32_t x = 0; x < clipped.width; ++x) {
      const GifPixelType index = line[static_cast<size_t>(x)];
      if (index == transparent_) continue;
      uint8_t* pixel = row + static_cast<size_t>(desc.Left + x) * 4;
      std::memcpy(pixel, &palette_[3 * index], 3);
      pixel[3] = 255;
      ++painted_;
    }
  }
  last_ = clipped;
  lastDisposal_ = disposal_;
  delay_ = nextDelay_;
  ++frames_;
  // A graphic control holds for the one frame after it.
  transparent_ = NO_TRANSPARENT_COLOR;
  disposal_ = DISPOSAL_UNSPECIFIED;
  nextDelay_ = 0;
}

ImageInfo FrameInfo(const GifComposer& composer) {
  ImageInfo info;
  info.width = composer.width();
  info.height = composer.height();
  const bool opaque = composer.painted() == composer.Pixels() ||
                      velbrook::IsOpaque(composer.canvas(), static_cast<size_t>(composer.Pixels()), 4);
  info.channels = (composer.gray() ? 1 : 3) + (opaque ? 0 : 1);
  return info;
}

void RefuseBomb(const GifComposer& composer, const ByteSource& input) {
  if (composer.Pixels() > kMaxPixelsPerByte * input.offset()) {
    throw FileError(ImageProblem::kDamaged, input.name(), "GIF",
                    "its first frame paints " + std::to_string(composer.painted()) + " of the " +
                        std::to_string(composer.width()) + " x " +
                        std::to_string(composer.height()) + " pixels it claims; refused as a bomb");
  }
}

namespace {

// What the resize holds beside the composer, a pixel of the screen: the
// module's RGB capture and the alpha plane.
constexpr uint64_t kResizeBytesPerPixel = 4;

// The screen's rows in the frame's channels.
class CanvasRows : public RowSource {
 public:
  CanvasRows(const ImageInfo& info, const uint8_t* canvas) : canvas_(canvas) {
    info_ = info;
    row_.resize(static_cast<size_t>(info.width) * 4);
  }

 private:
  void DecodeRows(uint8_t* out, size_t stride, int32_t count) override {
    const size_t width = static_cast<size_t>(info_.width);
    for (int32_t i = 0; i < count; ++i, out += stride) {
      const uint8_t* from = canvas_ + static_cast<size_t>(nextRow() + i) * width * 4;
      std::copy(from, from + width * 4, row_.begin());
      CompactRgba(row_.data(), width, info_.channels);
      std::copy(row_.begin(), row_.begin() + static_cast<std::ptrdiff_t>(info_.RowBytes()), out);
    }
  }
  const uint8_t* canvas_;
  std::vector<uint8_t> row_;
};

class GifFrames : public FrameSource {
 public:
  GifFrames(ByteSource& input, const SizeCheck& check, int64_t pixelLimit)
      : input_(input), composer_(input, check, kResizeBytesPerPixel), pixelLimit_(pixelLimit) {
    header_.width = composer_.width();
    header_.height = composer_.height();
  }

  std::unique_ptr<RowSource> NextFrame() override {
    if (!composer_.NextFrame()) return nullptr;
    if (composer_.frames() == 1) RefuseBomb(composer_, input_);
    const uint64_t pixels = composer_.Pixels() * static_cast<uint64_t>(composer_.frames());
    if (pixels > static_cast<uint64_t>(pixelLimit_)) {
      throw ImageError(input_.name() + ": the animation's frames come to more pixels than " +
                           "--limit-pixels allows (" + std::to_string(pixelLimit_) + ") by frame " +
                           std::to_string(composer_.frames()) + " of " +
                           std::to_string(header_.width) + " x " + std::to_string(header_.height) +
                           "; raise it to resize them all",
                       ImageProblem::kTooLarge);
    }
    // The loop extension comes before the first frame in every writer's files.
    header_.loops = composer_.loops();
    header_.comments = composer_.metadata().comments;
    return std::make_unique<CanvasRows>(FrameInfo(composer_), composer_.canvas());
  }

  int32_t delayMs() const override { return composer_.delay() * 10; }

 private:
  ByteSource& input_;
  GifComposer composer_;
  const int64_t pixelLimit_;
};

}  // namespace

std::unique_ptr<FrameSource> OpenGifFrames(ByteSource& input, const SizeCheck& check,
                                           int64_t pixelLimit) {
  return std::make_unique<GifFrames>(input, check, pixelLimit);
}

}  // namespace velbrook::imageio
