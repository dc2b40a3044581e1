// WebP encoding through libwebp, its muxer adding the metadata chunks.
// libwebp encodes a whole picture; the picture is built as the bands
// arrive, so that it is the one copy of the image held.
#include "WebpFormat.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "MetadataEdit.h"
#include "WebpPicture.h"

namespace velbrook::imageio {

namespace {

struct MuxDelete {
  void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// The encoded bitstream, in libwebp's memory.
struct Bitstream {
  Bitstream() { WebPMemoryWriterInit(&writer); }
  ~Bitstream() { WebPMemoryWriterClear(&writer); }
  Bitstream(const Bitstream&) = delete;
  Bitstream& operator=(const Bitstream&) = delete;
  // What a failed encode wrote (its headers) is dropped before another.
  void Restart() {
    WebPMemoryWriterClear(&writer);
    WebPMemoryWriterInit(&writer);
  }
  WebPMemoryWriter writer;
};

// libwebp's lossy encoder records every macroblock's tokens before it
// writes any, to fit their probabilities: some 8 bytes a pixel of a
// detailed photograph (680 MiB for 9000 x 9000 of noisy gradient at
// quality 92, where the picture takes 116), 20 of noise at quality 100.
// Its low-memory mode writes as it goes instead, at 1.4 to 1.9 times the
// encode's time. Up to 4096 x 4096 pixels the record (at most some 150
// MiB) stays within twice the capture of the 6000 x 6000 photographs the
// memory bounds are set for; above, the encoder writes as it goes.
constexpr uint64_t kMostPixelsWithTokenRecord = uint64_t{4096} * 4096;

bool WritesAsItGoes(const ImageInfo& info, const WebpOptions& options) {
  return !options.lossless && static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.height) >
                                  kMostPixelsWithTokenRecord;
}

ImageError CannotEncode(const std::string& name, const char* why) {
  return ImageError(name + ": cannot encode WebP (" + why + ")", ImageProblem::kOutput);
}

// `row` of `channels` samples a pixel as libwebp takes it: gray as RGB,
// gray and alpha as RGBA, RGB and RGBA as they are.
void AppendRow(const uint8_t* row, int32_t channels, size_t width, std::vector<uint8_t>& out) {
  if (channels >= 3) {
    out.insert(out.end(), row, row + width * static_cast<size_t>(channels));
    return;
  }
  for (size_t x = 0; x < width; ++x) {
    const uint8_t gray = row[x * static_cast<size_t>(channels)];
    out.insert(out.end(), {gray, gray, gray});
    if (channels == 2) out.push_back(row[2 * x + 1]);
  }
}

void CopyRows(const uint8_t* from, size_t fromStride, uint8_t* to, size_t toStride,
              size_t bytes, int32_t rows) {
  for (int32_t i = 0; i < rows; ++i) {
    std::memcpy(to + static_cast<size_t>(i) * toStride, from + static_cast<size_t>(i) * fromStride,
                bytes);
  }
}

void SetChunk(WebPMux* mux, const char* fourcc, const uint8_t* data, size_t size,
              const std::string& name) {
  if (size == 0) return;
  const WebPData chunk = {data, size};
  if (WebPMuxSetChunk(mux, fourcc, &chunk, 1) != WEBP_MUX_OK) {
    throw ImageError(name + ": cannot add the " + std::string(fourcc, 4) + " chunk to WebP",
                     ImageProblem::kOutput);
  }
}

// The bitstream into `output`, with the ICC profile, Exif and XMP chunks
// around it when the image has them.
void WriteFile(const WebPMemoryWriter& stream, const ImageInfo& image, ByteSink& output,
               const std::string& name) {
  const std::vector<uint8_t> exif = WithoutExifHeader(image.exif);
  if (image.iccProfile.empty() && exif.empty() && image.metadata.xmp.empty()) {
    output.Write(stream.mem, stream.size);
    return;
  }
  const WebPData still = {stream.mem, stream.size};
  std::unique_ptr<WebPMux, MuxDelete> mux(WebPMuxCreate(&still, 0));
  if (!mux) throw CannotEncode(name, "libwebp's muxer failed");
  SetChunk(mux.get(), "ICCP", image.iccProfile.data(), image.iccProfile.size(), name);
  SetChunk(mux.get(), "EXIF", exif.data(), exif.size(), name);
  SetChunk(mux.get(), "XMP ", reinterpret_cast<const uint8_t*>(image.metadata.xmp.data()),
           image.metadata.xmp.size(), name);
  WebPData assembled = {nullptr, 0};
  const bool made = WebPMuxAssemble(mux.get(), &assembled) == WEBP_MUX_OK;
  mux.reset();
  try {
    if (made) output.Write(assembled.bytes, assembled.size);
  } catch (...) {
    WebPDataClear(&assembled);
    throw;
  }
  WebPDataClear(&assembled);
  if (!made) throw CannotEncode(name, "libwebp's muxer failed");
}

// The picture is what libwebp's one-step calls (WebPEncodeRGB and the
// others) import: YUV 4:2:0 (with an alpha plane when some pixel is not
// opaque) for lossy, ARGB for lossless. Their import converts each pair of
// rows by itself, so each band of an even number of rows (the last of any)
// is imported by the same call into a picture of its own and its planes
// copied into place; a row left over waits for the next band.
class WebpRowSink : public RowSink {
  // Rows imported at a time at most, whatever the bands: a whole image
  // given at once is not copied whole.
  static constexpr int32_t kImportRows = 64;

 public:
  WebpRowSink(const ImageInfo& info, const WebpOptions& options, ByteSink& output,
              std::string name)
      : RowSink(info), output_(output), name_(std::move(name)),
        samples_(info.channels == 2 || info.channels == 4 ? 4 : 3) {
    // The one-step calls' settings: the default preset at the quality, or
    // at 70 for lossless.
    constexpr float kLosslessQuality = 70;
    if (WebPConfigPreset(&config_, WEBP_PRESET_DEFAULT,
                         options.lossless ? kLosslessQuality
                                          : static_cast<float>(options.quality)) == 0 ||
        WebPPictureInit(&picture_) == 0) {
      throw CannotEncode(name_, "libwebp version");
    }
    config_.lossless = options.lossless ? 1 : 0;
    config_.low_memory = WritesAsItGoes(info, options) ? 1 : 0;
    picture_.use_argb = options.lossless ? 1 : 0;
    if (!options.lossless && samples_ == 4) picture_.colorspace = WEBP_YUV420A;
    picture_.width = info.width;
    picture_.height = info.height;
    owned_.reset(&picture_);
    // Memory is committed only as the bands are copied in.
    if (WebPPictureAlloc(&picture_) == 0) {
      if (picture_.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY) throw std::bad_alloc();
      throw CannotEncode(name_, "libwebp failed");
    }
    picture_.progress_hook = KeepEncoding;
    picture_.user_data =
        const_cast<void*>(static_cast<const void*>(&output_.cancellation()));
  }

 private:
  void EncodeRows(const uint8_t* rows, size_t stride, int32_t count) override {
    const size_t width = static_cast<size_t>(info_.width);
    const bool last = nextRow() + count == info_.height;
    for (int32_t done = 0; done < count;) {
      output_.cancellation().ThrowIfRequested();
      const int32_t step = std::min(count - done, kImportRows);
      for (int32_t i = 0; i < step; ++i, ++done) {
        AppendRow(rows + static_cast<size_t>(done) * stride, info_.channels, width, band_);
      }
      const int32_t waiting = static_cast<int32_t>(band_.size() / BandRowBytes());
      Import(last && done == count ? waiting : waiting / 2 * 2);
    }
  }

  void EncodeEnd() override {
    band_ = {};
    Bitstream stream;
    picture_.writer = WebPMemoryWrite;
    picture_.custom_ptr = &stream.writer;
    bool encoded = Encode();
    if (!encoded && config_.low_memory != 0 &&
        picture_.error_code == VP8_ENC_ERROR_PARTITION0_OVERFLOW) {
      // Writing as it goes, the encoder cannot start over with fewer bits
      // for the modes once they pass the 512 KiB their partition holds (a
      // smooth 9000 x 9000 photograph at quality 92 did); the recording
      // encoder can, so this rare image takes its memory.
      config_.low_memory = 0;
      stream.Restart();
      encoded = Encode();
    }
    const WebPEncodingError error = picture_.error_code;
    owned_.reset();  // given back before the file is written
    if (!encoded) {
      output_.cancellation().ThrowIfRequested();
      if (error == VP8_ENC_ERROR_OUT_OF_MEMORY) throw std::bad_alloc();
      throw CannotEncode(name_, "libwebp failed");
    }
    WriteFile(stream.writer, info_, output_, name_);
  }

  bool Encode() {
    // The hook comes seldom in a lossless encode (a step may last seconds).
    bool encoded = false;
    output_.cancellation().RunUnstoppable([&] { encoded = WebPEncode(&config_, &picture_) != 0; });
    return encoded;
  }

  size_t BandRowBytes() const { return static_cast<size_t>(info_.width) * samples_; }

  // The first `rows` rows waiting in band_ into the picture.
  void Import(int32_t rows) {
    if (rows == 0) return;
    WebPPicture band;
    if (WebPPictureInit(&band) == 0) throw CannotEncode(name_, "libwebp version");
    band.use_argb = picture_.use_argb;
    band.width = info_.width;
    band.height = rows;
    const std::unique_ptr<WebPPicture, PictureFree> owned(&band);
    const int stride = static_cast<int>(BandRowBytes());
    const int imported = samples_ == 4 ? WebPPictureImportRGBA(&band, band_.data(), stride)
                                       : WebPPictureImportRGB(&band, band_.data(), stride);
    if (imported == 0) {
      if (band.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY) throw std::bad_alloc();
      throw CannotEncode(name_, "libwebp failed");
    }
    if (picture_.use_argb != 0) {
      CopyArgb(band, rows);
    } else {
      CopyYuva(band, rows);
    }
    imported_ += rows;
    band_.erase(band_.begin(),
                band_.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(rows) * BandRowBytes()));
  }

  void CopyArgb(const WebPPicture& band, int32_t rows) {
    const size_t stride = static_cast<size_t>(picture_.argb_stride);
    CopyRows(reinterpret_cast<const uint8_t*>(band.argb),
             static_cast<size_t>(band.argb_stride) * 4,
             reinterpret_cast<uint8_t*>(picture_.argb + static_cast<size_t>(imported_) * stride),
             stride * 4, static_cast<size_t>(info_.width) * 4, rows);
  }

  void CopyYuva(const WebPPicture& band, int32_t rows) {
    const size_t width = static_cast<size_t>(info_.width);
    const size_t yStride = static_cast<size_t>(picture_.y_stride);
    const size_t uvStride = static_cast<size_t>(picture_.uv_stride);
    const size_t uvAt = static_cast<size_t>(imported_ / 2) * uvStride;
    CopyRows(band.y, static_cast<size_t>(band.y_stride),
             picture_.y + static_cast<size_t>(imported_) * yStride, yStride, width, rows);
    const int32_t uvRows = (rows + 1) / 2;
    const size_t uvWidth = (width + 1) / 2;
    CopyRows(band.u, static_cast<size_t>(band.uv_stride), picture_.u + uvAt, uvStride, uvWidth,
             uvRows);
    CopyRows(band.v, static_cast<size_t>(band.uv_stride), picture_.v + uvAt, uvStride, uvWidth,
             uvRows);
    if (picture_.a == nullptr) return;
    // The import's alpha plane is the pixels' fourth samples. (Where all
    // are 255 the one-step import makes no plane; the encoder leaves such
    // a plane out alike.)
    const size_t aStride = static_cast<size_t>(picture_.a_stride);
    for (int32_t y = 0; y < rows; ++y) {
      const uint8_t* from = band_.data() + static_cast<size_t>(y) * width * 4;
      uint8_t* to = picture_.a + static_cast<size_t>(imported_ + y) * aStride;
      for (size_t x = 0; x < width; ++x) to[x] = from[4 * x + 3];
    }
  }

  ByteSink& output_;
  const std::string name_;
  const size_t samples_;  // a pixel as libwebp takes it: 3 or 4
  WebPConfig config_;
  WebPPicture picture_;
  std::unique_ptr<WebPPicture, PictureFree> owned_;
  std::vector<uint8_t> band_;  // rows not yet imported, samples_ a pixel
  int32_t imported_ = 0;       // rows in the picture
};

}  // namespace

std::unique_ptr<RowSink> OpenWebpSink(const ImageInfo& info, const WebpOptions& options,
                                      ByteSink& output, const std::string& name) {
  if (info.width > kMaxWebpSide || info.height > kMaxWebpSide) {
    throw ImageError(name + ": a WebP file holds at most " + std::to_string(kMaxWebpSide) +
                     " pixels a side; this image is " + std::to_string(info.width) + " x " +
                     std::to_string(info.height));
  }
  if (info.channels < 1 || info.channels > 4 || info.width < 1 || info.height < 1) {
    throw ImageError(name + ": the image to write has no consistent size");
  }
  if (options.quality < 1 || options.quality > 100) {
    throw ImageError(name + ": WebP quality must be 1 to 100");
  }
  return std::make_unique<WebpRowSink>(info, options, output, name);
}

std::vector<uint8_t> EncodeWebp(const Image& image, const WebpOptions& options,
                                const std::string& name, const Cancellation& cancellation) {
  VectorSink output(cancellation);
  const std::unique_ptr<RowSink> sink = OpenWebpSink(image, options, output, name);
  WriteWholeImage(image, *sink);
  sink->Finish();
  return std::move(output.bytes);
}

}  // namespace velbrook::imageio
