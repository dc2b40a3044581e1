// The GIF writer over giflib's EGif calls, its bytes through our output
// function to the sink.
#include "GifWriter.h"

#include <gif_lib.h>

#include <algorithm>
#include <exception>
#include <string>

#include "Quantiser.h"

namespace velbrook::imageio {

namespace {

// Passed to giflib as its user pointer. An exception from the sink is kept in `failure` rather
// than thrown through giflib's C code, and Failed() rethrows it once the giflib call has returned.
struct Output {
  ByteSink& sink;
  std::exception_ptr failure;
};

// giflib takes any result other than `count` as a failed write, so the 0 returned after an
// exception makes the EGif call in progress report GIF_ERROR.
int WriteOutput(GifFileType* gif, const GifByteType* data, int count) {
  Output& output = *static_cast<Output*>(gif->UserData);
  try {
    output.sink.Write(data, static_cast<size_t>(count));
    return count;
  } catch (...) {
    output.failure = std::current_exception();
    return 0;
  }
}

struct MapFree {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// GIF's colour tables have 2, 4, ..., 256 entries: the palette padded with
// black.
std::unique_ptr<ColorMapObject, MapFree> ColourMap(const std::vector<uint8_t>& rgba) {
  // Four bytes an entry. The size doubles until the entries fit: 5 colours give a table of 8, a
  // single colour one of 2.
  const int entries = static_cast<int>(rgba.size() / 4);
  int size = 2;
  while (size < entries) size *= 2;
  std::vector<GifColorType> colours(static_cast<size_t>(size), GifColorType{0, 0, 0});
  for (size_t i = 0; i < static_cast<size_t>(entries); ++i) {
    colours[i] = {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]};
  }
  return std::unique_ptr<ColorMapObject, MapFree>(GifMakeMapObject(size, colours.data()));
}

// The entry that stands for transparency (the quantiser leaves at most one
// fully transparent entry once alpha is binary), or -1.
int TransparentEntry(const std::vector<uint8_t>& rgba) {
  // Palette entries and pixel indices share their numbering, so the position found here can go
  // straight into the control block.
  for (size_t i = 0; i < rgba.size() / 4; ++i) {
    if (rgba[4 * i + 3] == 0) return static_cast<int>(i);
  }
  return -1;
}

class GifFrameWriter : public FrameSink {
 public:
  GifFrameWriter(const AnimationHeader& header, ByteSink& output, const std::string& name,
                 bool dither)
      : header_(header), output_{output, nullptr}, name_(name), dither_(dither) {
    if (header.width > kMaxGifSide || header.height > kMaxGifSide) {
      throw ImageError(name + ": a GIF file holds at most " + std::to_string(kMaxGifSide) +
                       " pixels a side");
    }
    int error = 0;
    // giflib keeps the address of output_, so this object must stay where it was built for as long
    // as gif_ is open.
    gif_ = EGifOpen(&output_, WriteOutput, &error);
    if (gif_ == nullptr) throw std::bad_alloc();
    // Extensions belong to GIF89a, and the version goes out with the screen descriptor, so it is
    // set before that.
    EGifSetGifVersion(gif_, true);
    // No global colour table: each frame brings its own.
    Check(EGifPutScreenDesc(gif_, header.width, header.height, 8, 0, nullptr));
    // A negative count writes no loop block; 0 is written, and readers take it as looping without
    // end.
    if (header.loops >= 0) PutLoops(header.loops);
    for (const std::string& comment : header.comments) {
      Check(EGifPutComment(gif_, comment.c_str()));
    }
  }

  // Closes the file only when Finish() has not run. The result is dropped, as a destructor must
  // not throw.
  ~GifFrameWriter() override {
    int error = 0;
    if (gif_ != nullptr) EGifCloseFile(gif_, &error);
  }

  void AddFrame(const Image& frame, int32_t delayMs) override {
    output_.sink.cancellation().ThrowIfRequested();
    const QuantisedImage quantised =
        Quantise(frame, {dither_, /*binaryAlpha=*/true}, name_, output_.sink.cancellation());
    const int transparent = TransparentEntry(quantised.palette);
    // An opaque frame without a delay needs no control block. When there is one, it must come
    // before the image descriptor it applies to.
    if (transparent >= 0 || delayMs > 0) {
      GraphicsControlBlock control{};
      // A transparent pixel shows the background, not the frame before.
      control.DisposalMode = transparent >= 0 ? DISPOSE_BACKGROUND : DISPOSAL_UNSPECIFIED;
      // Hundredths of a second, rounded to the nearest: 44 ms gives 4, 45 ms gives 5, and below 5
      // ms gives 0.
      control.DelayTime = (delayMs + 5) / 10;
      control.TransparentColor = transparent >= 0 ? transparent : NO_TRANSPARENT_COLOR;
      GifByteType extension[4];
      const size_t length = EGifGCBToExtension(&control, extension);
      Check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension));
    }
    const auto map = ColourMap(quantised.palette);
    if (!map) throw std::bad_alloc();
    Check(EGifPutImageDesc(gif_, 0, 0, frame.width, frame.height, false, map.get()));
    // EGifPutLine takes a non-const row and masks it in place, so each row is copied out of the
    // const indices.
    std::vector<GifPixelType> line(static_cast<size_t>(frame.width));
    for (int32_t y = 0; y < frame.height; ++y) {
      if (y % 64 == 0) output_.sink.cancellation().ThrowIfRequested();
      // Widened before multiplying: at 65535 pixels a side the offset passes what 32 bits hold.
      const auto at = quantised.indices.begin() + static_cast<std::ptrdiff_t>(y) * frame.width;
      std::copy(at, at + frame.width, line.begin());
      Check(EGifPutLine(gif_, line.data(), frame.width));
    }
  }

  void Finish() override {
    int error = 0;
    GifFileType* gif = gif_;
    // Cleared before the close, so that the destructor does not close the file again, even when
    // Failed() throws.
    gif_ = nullptr;
    if (EGifCloseFile(gif, &error) == GIF_ERROR) Failed();
  }

 private:
  void Check(int status) {
    if (status == GIF_ERROR) Failed();
  }
  [[noreturn]] void Failed() {
    // The sink's own exception comes first, since giflib knows only that a write failed.
    if (output_.failure) std::rethrow_exception(output_.failure);
    throw ImageError(name_ + ": cannot encode GIF (giflib failed)", ImageProblem::kOutput);
  }

  // NETSCAPE2.0's application block: a sub-block of 1 and the count,
  // little-endian.
  void PutLoops(int32_t loops) {
    // The count has two bytes, hence the cap. 300 is written as 0x2C, 0x01.
    const int count = std::min(loops, 65535);
    const GifByteType identifier[] = "NETSCAPE2.0";
    const GifByteType repeat[3] = {1, static_cast<GifByteType>(count & 0xFF),
                                   static_cast<GifByteType>(count >> 8)};
    Check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
    // 11 leaves out the string's terminating zero.
    Check(EGifPutExtensionBlock(gif_, 11, identifier));
    Check(EGifPutExtensionBlock(gif_, 3, repeat));
    Check(EGifPutExtensionTrailer(gif_));
  }

  const AnimationHeader header_;
  Output output_;
  const std::string name_;
  const bool dither_;
  GifFileType* gif_ = nullptr;
};

}  // namespace

std::unique_ptr<FrameSink> OpenGifFrameSink(const AnimationHeader& header, ByteSink& output,
                                            const std::string& name, bool dither) {
  return std::make_unique<GifFrameWriter>(header, output, name, dither);
}

std::vector<uint8_t> EncodeGif(const Image& image, const std::string& name, bool dither,
                               const Cancellation& cancellation) {
  VectorSink output(cancellation);
  // Loop count -1 and delay 0 make this a still: no loop block, and a control block only for
  // transparency.
  const std::unique_ptr<FrameSink> sink =
      OpenGifFrameSink({image.width, image.height, -1, image.metadata.comments}, output, name,
                       dither);
  sink->AddFrame(image, 0);
  sink->Finish();
  return std::move(output.bytes);
}

}  // namespace velbrook::imageio
