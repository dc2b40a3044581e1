// The animated WebP writer over WebPAnimEncoder.
#include "AnimatedWebpWriter.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <new>
#include <vector>

#include "WebpPicture.h"

namespace velbrook::imageio {

namespace {

// Feeds an animation's frames to libwebp's animation encoder and hands the assembled file to the
// output in a single write. The constructor checks the limits and fixes one configuration, which
// AddFrame then uses for each frame; Finish closes the last frame, assembles and writes. AddFrame
// and Finish share a running timestamp, so frames must arrive in display order, and nothing is
// written to the output before Finish.
struct EncoderDelete {
  void operator()(WebPAnimEncoder* encoder) const { WebPAnimEncoderDelete(encoder); }
};

class WebpFrameWriter : public FrameSink {
 public:
  WebpFrameWriter(const AnimationHeader& header, ByteSink& output, const std::string& name,
                  const WebpOptions& options)
      : output_(output), name_(name) {
    if (header.width > kMaxWebpSide || header.height > kMaxWebpSide) {
      throw ImageError(name + ": a WebP file holds at most " + std::to_string(kMaxWebpSide) +
                       " pixels a side; this animation is " + std::to_string(header.width) +
                       " x " + std::to_string(header.height));
    }
    if (options.quality < 1 || options.quality > 100) {
      throw ImageError(name + ": WebP quality must be 1 to 100");
    }
    WebPAnimEncoderOptions encoderOptions;
    // Lossless frames 70 as the still writer's.
    constexpr float kLosslessQuality = 70;
    // The quality was range-checked above, so a zero from either call is reported as a mismatch of
    // libwebp versions.
    if (WebPAnimEncoderOptionsInit(&encoderOptions) == 0 ||
        WebPConfigPreset(&config_, WEBP_PRESET_DEFAULT,
                         options.lossless ? kLosslessQuality
                                          : static_cast<float>(options.quality)) == 0) {
      Failed("libwebp version");
    }
    // Set after the preset, which fills the whole config and would clear it.
    config_.lossless = options.lossless ? 1 : 0;
    // An unstated count (-1) becomes one play, while 0 passes through as WebP's endless loop.
    encoderOptions.anim_params.loop_count = header.loops < 0 ? 1 : header.loops;
    encoder_.reset(WebPAnimEncoderNew(header.width, header.height, &encoderOptions));
    if (!encoder_) throw std::bad_alloc();
  }

  void AddFrame(const Image& frame, int32_t delayMs) override {
    output_.cancellation().ThrowIfRequested();
    const std::vector<uint8_t> rgba = RgbaSamples(frame);
    WebPPicture picture;
    if (WebPPictureInit(&picture) == 0) Failed("libwebp version");
    // Must come before the import, which then keeps the samples as ARGB instead of converting them
    // to YUV with a loss.
    picture.use_argb = 1;
    picture.width = frame.width;
    picture.height = frame.height;
    picture.progress_hook = KeepEncoding;
    picture.user_data = const_cast<void*>(static_cast<const void*>(&output_.cancellation()));
    const std::unique_ptr<WebPPicture, PictureFree> owned(&picture);
    if (WebPPictureImportRGBA(&picture, rgba.data(), frame.width * 4) == 0) throw std::bad_alloc();
    // The hook comes seldom in a lossless encode (a step may last seconds).
    bool added = false;
    output_.cancellation().RunUnstoppable(
        [&] { added = WebPAnimEncoderAdd(encoder_.get(), &picture, timestamp_, &config_) != 0; });
    if (!added) {
      // A hook that stops the encode also makes the add fail, so cancellation is checked first and
      // is not reported as a libwebp error.
      output_.cancellation().ThrowIfRequested();
      Failed("libwebp failed");
    }
    timestamp_ += delayMs;
  }

  void Finish() override {
    output_.cancellation().ThrowIfRequested();
    WebPData assembled = {nullptr, 0};
    // The assembly tries each frame's encodings against the others, with
    // no progress hook: a call that cannot be stopped.
    bool made = false;
    output_.cancellation().RunUnstoppable([&] {
      // The null frame only carries the end time, which gives the last frame its length: delays of
      // 100 and 50 start the frames at 0 and 100, and this call passes 150.
      made = WebPAnimEncoderAdd(encoder_.get(), nullptr, timestamp_, nullptr) != 0 &&
             WebPAnimEncoderAssemble(encoder_.get(), &assembled) != 0;
    });
    if (!made) {
      WebPDataClear(&assembled);
      output_.cancellation().ThrowIfRequested();
      Failed("libwebp failed");
    }
    std::vector<uint8_t> file(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    // Frees the encoder's memory before the write; encoder_ is null from here on, so neither
    // AddFrame nor Finish may follow.
    encoder_.reset();
    output_.Write(file.data(), file.size());
  }

 private:
  [[noreturn]] void Failed(const char* why) const {
    throw ImageError(name_ + ": cannot encode animated WebP (" + why + ")", ImageProblem::kOutput);
  }

  ByteSink& output_;
  const std::string name_;
  WebPConfig config_;
  std::unique_ptr<WebPAnimEncoder, EncoderDelete> encoder_;
  int timestamp_ = 0;
};

}  // namespace

std::unique_ptr<FrameSink> OpenWebpFrameSink(const AnimationHeader& header, ByteSink& output,
                                             const std::string& name, const WebpOptions& options) {
  return std::make_unique<WebpFrameWriter>(header, output, name, options);
}

}  // namespace velbrook::imageio
