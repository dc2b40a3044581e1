// The GIF reader. giflib reads the screen descriptor and the records up to
// the end of the first frame, decoding its LZW data a line at a time from
// our input function; the records after it are walked by our own code (an
// image descriptor, a colour table, sub-blocks), which counts frames in
// fixed memory where giflib would keep a record of each.
#include "GifFormat.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "HeldRaster.h"
#include "ImageErrors.h"
#include "Cancellation.h"
#include "Messages.h"

namespace velbrook::imageio {

namespace {

// An LZW code of up to 12 bits stands for at most 4096 pixels, so data
// never paints more than 4096 pixels a byte read; a screen larger than
// that many times the bytes up to the first frame's end is a bomb.
constexpr uint64_t kMaxPixelsPerByte = 4096;
// Comment text kept from a file, at most.
constexpr size_t kMaxCommentBytes = 65536;
// No GIF is longer: beyond it the input is refused, however it goes on.
constexpr uint64_t kMaxFileBytes = uint64_t{1} << 32;

ImageError Damaged(const std::string& name, const std::string& what) {
  return FileError(ImageProblem::kDamaged, name, "GIF", what);
}

// giflib's reads from the byte source; what the source throws is kept and
// giflib told that the data ended.
struct GifInput {
  ByteSource& source;
  std::exception_ptr failure;
};

int ReadInput(GifFileType* gif, GifByteType* out, int count) {
  GifInput& input = *static_cast<GifInput*>(gif->UserData);
  try {
    return static_cast<int>(input.source.Read(out, static_cast<size_t>(count)));
  } catch (...) {
    input.failure = std::current_exception();
    return 0;
  }
}

struct GifClose {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifPtr = std::unique_ptr<GifFileType, GifClose>;

// The screen and what the first frame painted on it.
class Composer {
 public:
  Composer(ByteSource& input, const SizeCheck& check) : input_{input, nullptr}, name_(input.name()) {
    int error = 0;
    gif_.reset(DGifOpen(&input_, ReadInput, &error));
    if (!gif_) Fail("truncated or malformed header");
    CheckDeclaredSize(name_, gif_->SWidth, gif_->SHeight, check);
    width_ = gif_->SWidth;
    height_ = gif_->SHeight;
    // The caller's image and the RGBA screen.
    CheckMemoryBudget(name_, width_, height_, PlaneBytes(width_, height_, 4 + 4));
  }

  // The records up to the first frame's end.
  void ReadFirstFrame() {
    while (true) {
      GifRecordType type = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif_.get(), &type) == GIF_ERROR) Fail("truncated before its first frame");
      if (type == EXTENSION_RECORD_TYPE) {
        ReadExtension();
      } else if (type == IMAGE_DESC_RECORD_TYPE) {
        DecodeFrame();
        return;
      } else {
        Fail("no frame");
      }
    }
  }

  ImageInfo Info() const {
    ImageInfo info;
    info.width = width_;
    info.height = height_;
    info.channels = Channels();
    info.metadata = metadata_;
    return info;
  }

  std::unique_ptr<Raster> TakeCanvas() {
    CompactRgba(canvas_->data, Pixels(), Channels());
    return std::move(canvas_);
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    if (input_.failure) std::rethrow_exception(input_.failure);
    throw Damaged(name_, what);
  }

  uint64_t Pixels() const { return uint64_t{static_cast<uint32_t>(width_)} * static_cast<uint32_t>(height_); }
  int32_t Channels() const { return (gray_ ? 1 : 3) + (opaque_ ? 0 : 1); }

  void ReadExtension() {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif_.get(), &code, &block) == GIF_ERROR) Fail("truncated extension");
    std::string comment;
    while (block != nullptr) {
      if (code == GRAPHICS_EXT_FUNC_CODE) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_ERROR) Fail("malformed graphic control");
        transparent_ = control.TransparentColor;
      } else if (code == COMMENT_EXT_FUNC_CODE) {
        comment.append(reinterpret_cast<const char*>(block + 1), block[0]);
      }
      if (DGifGetExtensionNext(gif_.get(), &block) == GIF_ERROR) Fail("truncated extension");
    }
    if (code == COMMENT_EXT_FUNC_CODE && commentBytes_ + comment.size() <= kMaxCommentBytes) {
      commentBytes_ += comment.size();
      metadata_.comments.push_back(std::move(comment));
    }
  }

  // Display row of the frame's `line`-th line: an interlaced frame sends
  // every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd
  // from 1.
  static int32_t RowOf(int32_t line, int32_t height, bool interlaced) {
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

  void DecodeFrame() {
    if (DGifGetImageDesc(gif_.get()) == GIF_ERROR) Fail("truncated image descriptor");
    const GifImageDesc& frame = gif_->Image;
    const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif_->SColorMap;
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
    canvas_ = std::make_unique<Raster>(static_cast<size_t>(Pixels()) * 4);
    std::vector<GifPixelType> line(static_cast<size_t>(std::max(frame.Width, 1)));
    uint64_t painted = 0;
    for (int32_t i = 0; i < frame.Height; ++i) {
      if (i % 64 == 0) input_.source.cancellation().ThrowIfRequested();
      if (DGifGetLine(gif_.get(), line.data(), frame.Width) == GIF_ERROR) Fail("truncated image data");
      const int64_t y = int64_t{frame.Top} + RowOf(i, frame.Height, frame.Interlace);
      if (y >= height_) continue;
      for (int32_t x = 0; x < frame.Width && frame.Left + x < width_; ++x) {
        if (line[static_cast<size_t>(x)] == transparent_) continue;
        uint8_t* pixel = canvas_->data + (static_cast<size_t>(y) * static_cast<size_t>(width_) +
                                          static_cast<size_t>(frame.Left + x)) * 4;
        std::memcpy(pixel, &palette_[3 * line[static_cast<size_t>(x)]], 3);
        pixel[3] = 255;
        ++painted;
      }
    }
    opaque_ = painted == Pixels();
    if (Pixels() > kMaxPixelsPerByte * input_.source.offset()) {
      throw Damaged(name_, "its first frame paints " + std::to_string(painted) + " of the " +
                               std::to_string(width_) + " x " + std::to_string(height_) +
                               " pixels it claims; refused as a bomb");
    }
  }

  GifInput input_;
  const std::string name_;
  GifPtr gif_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int transparent_ = NO_TRANSPARENT_COLOR;
  std::vector<uint8_t> palette_;
  bool gray_ = true;
  bool opaque_ = false;
  std::unique_ptr<Raster> canvas_;
  Metadata metadata_;
  size_t commentBytes_ = 0;
};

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
  Composer composer(input, check);
  composer.ReadFirstFrame();
  ImageInfo info = composer.Info();
  std::unique_ptr<Raster> canvas = composer.TakeCanvas();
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
