// The table's animation readers and writers, and the guard around them.
#include "Animation.h"

#include "FormatRecords.h"

namespace velbrook::imageio {

// Links animation callers to the format table: a reader is chosen from the input's first bytes, a
// writer from the format asked for, and both are opened inside GuardLibraryCall with the file and
// format named. AnimationFileWriter passes frames to its encoder, which is opened over bytes_;
// Commit finishes the encoder before it commits those bytes. RgbaSamples gives encoders one
// four-channel layout whatever a frame's channel count.
std::vector<uint8_t> RgbaSamples(const Image& frame) {
  const size_t count = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
  const size_t channels = static_cast<size_t>(frame.channels);
  const bool alpha = channels == 2 || channels == 4;
  const bool gray = channels <= 2;
  std::vector<uint8_t> rgba(count * 4);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* from = frame.pixels.data() + i * channels;
    uint8_t* to = rgba.data() + i * 4;
    // A gray pixel of 90 with alpha 40 becomes 90, 90, 90, 40.
    for (size_t c = 0; c < 3; ++c) to[c] = from[gray ? 0 : c];
    to[3] = alpha ? from[channels - 1] : 255;
  }
  return rgba;
}

std::unique_ptr<FrameSource> OpenFrameSource(ByteSource& input, const SizeCheck& check,
                                             int64_t pixelLimit) {
  const uint8_t* start = nullptr;
  const size_t got = input.Peek(&start, kSignatureBytes);
  const std::optional<ImageFormat> format = FormatFromContents(start, got);
  // Null covers both an unrecognised signature and a format without an animation reader.
  if (!format || FormatOf(*format).openFrames == nullptr) return nullptr;
  const FormatRecord& record = FormatOf(*format);
  return GuardLibraryCall(ImageProblem::kDamaged, input.name(), record.name,
                          "its header cannot be read",
                          [&] { return record.openFrames(input, check, pixelLimit); });
}

bool WritesAnimation(ImageFormat format) { return FormatOf(format).openFrameWriter != nullptr; }

AnimationFileWriter::AnimationFileWriter(const std::string& path, ImageFormat format,
                                         const AnimationHeader& header,
                                         const WriteOptions& options,
                                         const Cancellation& cancellation)
    : path_(path), format_(format), bytes_(path, cancellation) {
  const FormatRecord& record = FormatOf(format);
  // bytes_ is declared before encoder_, so it is built first and destroyed last, and the encoder
  // can keep a reference to it.
  encoder_ = GuardLibraryCall(ImageProblem::kOutput, path, record.name, "the encoder failed", [&] {
    return record.openFrameWriter(header, bytes_, path, options);
  });
}

void AnimationFileWriter::AddFrame(const Image& frame, int32_t delayMs) {
  GuardLibraryCall(ImageProblem::kOutput, path_, FormatName(format_), "the encoder failed",
                   [&] { encoder_->AddFrame(frame, delayMs); });
}

void AnimationFileWriter::Commit() {
  GuardLibraryCall(ImageProblem::kOutput, path_, FormatName(format_), "the encoder failed",
                   [&] { encoder_->Finish(); });
  // Reached only when Finish did not throw, so a failed encode is not committed to the path.
  bytes_.Commit();
}

}  // namespace velbrook::imageio
