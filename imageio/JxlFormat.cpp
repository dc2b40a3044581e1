// The libjxl side of JPEG XL: a decoder fed from the byte source a piece at
// a time, and an encoder writing the whole image once it is gathered.
#include "JxlFormat.h"

#include <jxl/decode.h>
#include <jxl/encode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "HeldRaster.h"
#include "IccProfile.h"
#include "JpegFormat.h"
#include "ImageErrors.h"
#include "Cancellation.h"
#include "Messages.h"
#include "MetadataEdit.h"
#include "QuietStandardError.h"
#include "WholeImageCodec.h"

namespace velbrook::imageio {

namespace {

// libjxl traps rather than fail when an allocation is refused, so a decode
// or an encode it cannot finish must not start. What one takes, per pixel
// and colour plane (gray counted as three) and in all, is the least
// RLIMIT_AS under which velbrook resample ran, on an AMD EPYC family 26
// model 2 (Zen 5), default effort. Decoding lossless RGB (the costlier):
// 75 MB at 1000 x 1000, 230 MB at 3000 x 3000, 676 MB at 6000 x 6000, so
// about 17-19 bytes a pixel over a fixed 55 MB. Encoding RGB, quality 92,
// 50 or lossless alike: 140 MB at 1000 x 1000, 1080 MB at 3000 x 3000,
// 1925 MB at 4000 x 4000, about 120 bytes a pixel (peak RSS is 90). The
// figures below leave a third more.
constexpr uint64_t kDecodeBytesPerPlane = 8;
constexpr uint64_t kEncodeBytesPerPlane = 54;
constexpr uint64_t kFixedBytes = uint64_t{64} << 20;

// What a decode or an encode of `channels` holds at `bytesPerPlane`: our
// image and libjxl's working copies.
uint64_t HeldBytes(int32_t width, int32_t height, int32_t channels, uint64_t bytesPerPlane) {
  const uint64_t planes = static_cast<uint64_t>(std::max(3, channels));
  return PlaneBytes(width, height, planes * bytesPerPlane) + kFixedBytes;
}

// Input handed to libjxl at a time.
constexpr size_t kInputPiece = size_t{1} << 16;
// No Exif or XMP box is larger.
constexpr size_t kMaxBoxBytes = size_t{16} << 20;
// No JPEG XL file velbrook reads is longer; beyond it the input is refused.
constexpr uint64_t kMaxJxlFileBytes = uint64_t{1} << 32;
// What a recompressed JPEG may hold beyond its pixels: every APP marker
// segment it can have (Exif, XMP, an ICC profile in pieces) and more.
constexpr uint64_t kMaxJpegMetadataBytes = uint64_t{64} << 20;

struct DecoderFree {
  void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};
struct EncoderFree {
  void operator()(JxlEncoder* encoder) const { JxlEncoderDestroy(encoder); }
};

ImageError Damaged(const std::string& name, const char* detail) {
  return FileError(ImageProblem::kDamaged, name, "JPEG XL", detail);
}

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The rows of a JPEG that libjxl gave back whole, read by the JPEG reader
// from memory this source owns.
class JpegRows : public RowSource {
 public:
  JpegRows(std::vector<uint8_t> jpeg, const ByteSource& input, const SizeCheck& check)
      : jpeg_(std::move(jpeg)), source_(jpeg_.data(), jpeg_.size(), input.name(), input.cancellation()),
        rows_(OpenJpegSource(source_, check)) {
    info_ = rows_->info();
  }

 private:
  void DecodeRows(uint8_t* out, size_t stride, int32_t count) override {
    rows_->ReadRows(out, stride, count);
    // What the JPEG reader learns at the end joins the header.
    if (rows_->nextRow() == info_.height) info_ = rows_->info();
  }

  const std::vector<uint8_t> jpeg_;
  ByteSource source_;
  const std::unique_ptr<RowSource> rows_;
};

class JxlReader {
 public:
  JxlReader(ByteSource& input, const SizeCheck& check) : input_(input), check_(check) {
    decoder_.reset(JxlDecoderCreate(nullptr));
    if (!decoder_) throw std::bad_alloc();
    JxlDecoderSubscribeEvents(decoder_.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                                  JXL_DEC_FULL_IMAGE | JXL_DEC_BOX |
                                                  JXL_DEC_JPEG_RECONSTRUCTION);
    JxlDecoderSetDecompressBoxes(decoder_.get(), JXL_TRUE);
  }

  bool animation() const { return animation_; }

  std::unique_ptr<RowSource> Read() {
    const QuietStandardError quiet;
    while (true) {
      // The step that decodes the image is one call that cannot be stopped.
      JxlDecoderStatus status = JXL_DEC_ERROR;
      input_.cancellation().RunUnstoppable([&] { status = JxlDecoderProcessInput(decoder_.get()); });
      switch (status) {
        case JXL_DEC_NEED_MORE_INPUT: Feed(); break;
        case JXL_DEC_BASIC_INFO: TakeBasicInfo(); break;
        case JXL_DEC_COLOR_ENCODING: TakeProfile(); break;
        case JXL_DEC_BOX: StartBox(); break;
        case JXL_DEC_BOX_NEED_MORE_OUTPUT: GrowBox(); break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: SetOutput(); break;
        case JXL_DEC_JPEG_RECONSTRUCTION:
        case JXL_DEC_JPEG_NEED_MORE_OUTPUT: GrowJpeg(); break;
        case JXL_DEC_FULL_IMAGE: return jpeg_.empty() ? Finish() : FinishJpeg();
        default: Fail();
      }
    }
  }

 private:
  // The bytes libjxl has not used yet, then the next piece of the input.
  void Feed() {
    input_.cancellation().ThrowIfRequested();
    const size_t unused = JxlDecoderReleaseInput(decoder_.get());
    if (ended_) Fail();
    buffer_.erase(buffer_.begin(), buffer_.end() - static_cast<std::ptrdiff_t>(unused));
    const size_t at = buffer_.size();
    buffer_.resize(at + kInputPiece);
    const size_t got = input_.Read(buffer_.data() + at, kInputPiece);
    buffer_.resize(at + got);
    JxlDecoderSetInput(decoder_.get(), buffer_.data(), buffer_.size());
    if (got == 0) {
      ended_ = true;
      JxlDecoderCloseInput(decoder_.get());
    }
  }

  void TakeBasicInfo() {
    JxlBasicInfo basic;
    if (JxlDecoderGetBasicInfo(decoder_.get(), &basic) != JXL_DEC_SUCCESS) Fail();
    CheckDeclaredSize(input_.name(), basic.xsize, basic.ysize, check_);
    info_.width = static_cast<int32_t>(basic.xsize);
    info_.height = static_cast<int32_t>(basic.ysize);
    info_.channels = (basic.num_color_channels == 1 ? 1 : 3) + (basic.alpha_bits > 0 ? 1 : 0);
    info_.fileBitDepth = static_cast<int32_t>(std::max<uint32_t>(8, basic.bits_per_sample));
    CheckMemoryBudget(input_.name(), info_.width, info_.height,
                      HeldBytes(info_.width, info_.height, info_.channels, kDecodeBytesPerPlane));
    animation_ = basic.have_animation != 0;
  }

  // The file's ICC profile, or libjxl's rendering of its colour encoding
  // unless that is sRGB, which needs none.
  void TakeProfile() {
    JxlColorEncoding encoding;
    if (JxlDecoderGetColorAsEncodedProfile(decoder_.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
            JXL_DEC_SUCCESS &&
        encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB &&
        encoding.white_point == JXL_WHITE_POINT_D65 &&
        (encoding.color_space == JXL_COLOR_SPACE_GRAY || encoding.primaries == JXL_PRIMARIES_SRGB)) {
      return;
    }
    size_t size = 0;
    if (JxlDecoderGetICCProfileSize(decoder_.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
        JXL_DEC_SUCCESS) {
      return;
    }
    std::vector<uint8_t> profile(size);
    if (JxlDecoderGetColorAsICCProfile(decoder_.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, profile.data(),
                                       size) == JXL_DEC_SUCCESS &&
        ProfileFits(profile, info_.channels)) {
      info_.iccProfile = std::move(profile);
    }
  }

  void StartBox() {
    EndBox();
    JxlBoxType type;
    if (JxlDecoderGetBoxType(decoder_.get(), type, JXL_TRUE) != JXL_DEC_SUCCESS) return;
    if (std::memcmp(type, "Exif", 4) == 0) box_ = &exif_;
    if (std::memcmp(type, "xml ", 4) == 0) box_ = &xmp_;
    if (box_ == nullptr || !box_->empty()) {
      box_ = nullptr;
      return;
    }
    box_->resize(4096);
    JxlDecoderSetBoxBuffer(decoder_.get(), box_->data(), box_->size());
  }

  void GrowBox() {
    if (box_ == nullptr) Fail();
    const size_t unused = JxlDecoderReleaseBoxBuffer(decoder_.get());
    const size_t filled = box_->size() - unused;
    if (box_->size() * 2 > kMaxBoxBytes) Fail();
    box_->resize(box_->size() * 2);
    JxlDecoderSetBoxBuffer(decoder_.get(), box_->data() + filled, box_->size() - filled);
  }

  void EndBox() {
    if (box_ == nullptr) return;
    box_->resize(box_->size() - JxlDecoderReleaseBoxBuffer(decoder_.get()));
    box_ = nullptr;
  }

  // A losslessly recompressed JPEG is given back as the JPEG it was: no
  // JPEG holds more than twice its pixels' bytes beyond its metadata.
  void GrowJpeg() {
    const size_t filled = jpeg_.empty() ? 0 : jpeg_.size() - JxlDecoderReleaseJPEGBuffer(decoder_.get());
    const uint64_t largest = PlaneBytes(info_.width, info_.height, 2 * static_cast<uint64_t>(info_.channels)) +
                             kMaxJpegMetadataBytes;
    if (jpeg_.size() >= largest) {
      throw FileError(ImageProblem::kDamaged, input_.name(), "JPEG XL", "its JPEG is larger than a JPEG can be");
    }
    jpeg_.resize(static_cast<size_t>(std::min<uint64_t>(std::max<size_t>(jpeg_.size() * 2, kInputPiece), largest)));
    if (JxlDecoderSetJPEGBuffer(decoder_.get(), jpeg_.data() + filled, jpeg_.size() - filled) != JXL_DEC_SUCCESS) {
      Fail();
    }
  }

  // The JPEG read as velbrook reads a JPEG file: the original's pixels and
  // its metadata, as its own markers hold them.
  std::unique_ptr<RowSource> FinishJpeg() {
    jpeg_.resize(jpeg_.size() - JxlDecoderReleaseJPEGBuffer(decoder_.get()));
    decoder_.reset();
    return std::make_unique<JpegRows>(std::move(jpeg_), input_, check_);
  }

  JxlPixelFormat Format() const {
    return {static_cast<uint32_t>(info_.channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  }

  void SetOutput() {
    const JxlPixelFormat format = Format();
    size_t size = 0;
    if (JxlDecoderImageOutBufferSize(decoder_.get(), &format, &size) != JXL_DEC_SUCCESS ||
        size != info_.RowBytes() * static_cast<size_t>(info_.height)) {
      Fail();
    }
    raster_ = std::make_unique<Raster>(size);
    if (JxlDecoderSetImageOutBuffer(decoder_.get(), &format, raster_->data, size) != JXL_DEC_SUCCESS) {
      Fail();
    }
  }

  // JPEG XL's Exif box begins with the offset of the TIFF header after it.
  std::unique_ptr<RowSource> Finish() {
    EndBox();
    if (!raster_) Fail();
    if (exif_.size() >= 4 && uint64_t{4} + BigEndian32(exif_.data()) < exif_.size()) {
      const size_t at = 4 + BigEndian32(exif_.data());
      info_.exif = ExifForOutput(WithExifHeader(exif_.data() + at, exif_.size() - at), info_.width, info_.height, true);
    }
    info_.metadata.xmp = XmpForOutput(std::string(xmp_.begin(), xmp_.end()), info_.width, info_.height, true);
    return HeldRows(info_, std::move(raster_));
  }

  // libjxl says no more than that it failed: the words say how far it got.
  [[noreturn]] void Fail() const {
    throw Damaged(input_.name(), ended_             ? "the data ends before the image does"
                                 : info_.width == 0 ? "its header is damaged"
                                                    : kDamagedData);
  }

  ByteSource& input_;
  const SizeCheck& check_;
  std::unique_ptr<JxlDecoder, DecoderFree> decoder_;
  std::vector<uint8_t> buffer_;  // what libjxl reads from: its unused bytes and the next piece
  bool ended_ = false;
  ImageInfo info_;
  std::unique_ptr<Raster> raster_;
  std::vector<uint8_t> exif_;
  std::vector<uint8_t> xmp_;
  std::vector<uint8_t>* box_ = nullptr;  // the box being read
  std::vector<uint8_t> jpeg_;            // a recompressed JPEG, given back
  bool animation_ = false;
};

// cjxl's mapping of a JPEG-like quality to a Butteraugli distance: 90 is
// 1.0 (visually lossless), 100 is 0.1, 30 and below grow steeply.
float DistanceOf(int quality) {
  if (quality >= 30) return 0.1f + static_cast<float>(100 - quality) * 0.09f;
  return 6.4f + static_cast<float>(std::pow(2.5, (30 - quality) / 5.0) / 6.25);
}

void Check(JxlEncoderStatus status, const std::string& name) {
  if (status != JXL_ENC_SUCCESS) throw FileError(ImageProblem::kOutput, name, "JPEG XL", "the encoder stopped");
}

std::vector<uint8_t> Encode(const Image& image, int quality, bool lossless, const std::string& name,
                            const Cancellation& cancellation) {
  CheckMemoryBudget(name, image.width, image.height,
                    HeldBytes(image.width, image.height, image.channels, kEncodeBytesPerPlane),
                    "to encode", ImageProblem::kOutOfMemory);
  const QuietStandardError quiet;
  std::unique_ptr<JxlEncoder, EncoderFree> encoder(JxlEncoderCreate(nullptr));
  if (!encoder) throw std::bad_alloc();
  const bool alpha = image.channels == 2 || image.channels == 4;
  JxlBasicInfo basic;
  JxlEncoderInitBasicInfo(&basic);
  basic.xsize = static_cast<uint32_t>(image.width);
  basic.ysize = static_cast<uint32_t>(image.height);
  basic.bits_per_sample = 8;
  basic.num_color_channels = image.channels <= 2 ? 1 : 3;
  basic.alpha_bits = alpha ? 8 : 0;
  basic.num_extra_channels = alpha ? 1 : 0;
  // With a profile the pixels are coded in its space (not libjxl's XYB),
  // since this libjxl decodes XYB back only to a space it can name: the
  // profile and the pixels then come back as they went in.
  const bool profile = ProfileFits(image.iccProfile, image.channels);
  basic.uses_original_profile = lossless || profile ? JXL_TRUE : JXL_FALSE;
  Check(JxlEncoderUseBoxes(encoder.get()), name);
  Check(JxlEncoderSetBasicInfo(encoder.get(), &basic), name);
  if (alpha) {
    JxlExtraChannelInfo channel;
    JxlEncoderInitExtraChannelInfo(JXL_CHANNEL_ALPHA, &channel);
    channel.bits_per_sample = 8;
    Check(JxlEncoderSetExtraChannelInfo(encoder.get(), 0, &channel), name);
  }
  if (profile) {
    if (JxlEncoderSetICCProfile(encoder.get(), image.iccProfile.data(), image.iccProfile.size()) != JXL_ENC_SUCCESS) {
      throw ImageError(name + ": libjxl cannot use the image's ICC profile; give --strip-all to leave it out");
    }
  } else {
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, image.channels <= 2 ? JXL_TRUE : JXL_FALSE);
    Check(JxlEncoderSetColorEncoding(encoder.get(), &srgb), name);
  }
  if (!image.exif.empty()) {
    // The box holds the TIFF header's offset (0), then the Exif data.
    std::vector<uint8_t> box = {0, 0, 0, 0};
    const std::vector<uint8_t> data = WithoutExifHeader(image.exif);
    box.insert(box.end(), data.begin(), data.end());
    Check(JxlEncoderAddBox(encoder.get(), "Exif", box.data(), box.size(), JXL_FALSE), name);
  }
  if (!image.metadata.xmp.empty()) {
    Check(JxlEncoderAddBox(encoder.get(), "xml ", reinterpret_cast<const uint8_t*>(image.metadata.xmp.data()),
                           image.metadata.xmp.size(), JXL_FALSE),
          name);
  }
  JxlEncoderCloseBoxes(encoder.get());
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
  Check(lossless ? JxlEncoderSetFrameLossless(settings, JXL_TRUE)
                 : JxlEncoderSetFrameDistance(settings, DistanceOf(quality)),
        name);
  const JxlPixelFormat format = {static_cast<uint32_t>(image.channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  cancellation.ThrowIfRequested();
  Check(JxlEncoderAddImageFrame(settings, &format, image.pixels.data(), image.pixels.size()), name);
  JxlEncoderCloseInput(encoder.get());
  std::vector<uint8_t> bytes(65536);
  uint8_t* next = bytes.data();
  size_t left = bytes.size();
  JxlEncoderStatus status = JXL_ENC_NEED_MORE_OUTPUT;
  // The first call encodes the whole image and cannot be stopped.
  const auto process = [&] {
    cancellation.RunUnstoppable([&] { status = JxlEncoderProcessOutput(encoder.get(), &next, &left); });
    return status;
  };
  while (process() == JXL_ENC_NEED_MORE_OUTPUT) {
    cancellation.ThrowIfRequested();
    const size_t used = static_cast<size_t>(next - bytes.data());
    bytes.resize(bytes.size() * 2);
    next = bytes.data() + used;
    left = bytes.size() - used;
  }
  Check(status, name);
  bytes.resize(static_cast<size_t>(next - bytes.data()));
  return bytes;
}


}  // namespace

bool LooksLikeJxl(const std::vector<uint8_t>& bytes) {
  static const uint8_t kContainer[12] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0x0A) return true;
  return bytes.size() >= 12 && std::memcmp(bytes.data(), kContainer, 12) == 0;
}

std::unique_ptr<RowSource> OpenJxlSource(ByteSource& input, const SizeCheck& check) {
  input.Limit(input.offset() + kMaxJxlFileBytes, "the JPEG XL file is too large (longer than any velbrook reads)");
  JxlReader reader(input, check);
  std::unique_ptr<RowSource> rows = reader.Read();
  if (reader.animation()) Warn(input.name() + ": a JPEG XL animation; only its first frame is resized");
  return rows;
}

std::unique_ptr<RowSink> OpenJxlSink(const ImageInfo& info, int quality, bool lossless, ByteSink& output,
                                     const std::string& name) {
  if (info.channels < 1 || info.channels > 4 || info.bitDepth != 8) {
    throw ImageError(name + ": JPEG XL is written from 8-bit gray, RGB and RGBA images");
  }
  if (quality < 1 || quality > 100) throw ImageError(name + ": quality must be 1 to 100");
  return EncodeAtEnd(info, output, [=](const Image& image, const Cancellation& cancellation) {
    return Encode(image, quality, lossless, name, cancellation);
  });
}

Image DecodeJxl(const std::vector<uint8_t>& bytes, const std::string& name, const SizeCheck& check) {
  ByteSource input(bytes.data(), bytes.size(), name);
  return ReadWholeImage(*OpenJxlSource(input, check));
}

std::vector<uint8_t> EncodeJxl(const Image& image, int quality, bool lossless, const std::string& name) {
  VectorSink output;
  const std::unique_ptr<RowSink> sink = OpenJxlSink(image, quality, lossless, output, name);
  WriteWholeImage(image, *sink);
  sink->Finish();
  return std::move(output.bytes);
}

}  // namespace velbrook::imageio
