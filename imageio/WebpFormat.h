// WebP files through libwebp. Reading gives RGB, or RGBA when
// the file has alpha (an animation: its first frame, composed on its
// canvas); the ICC profile, Exif and XMP chunks come along. Writing takes
// RGB or RGBA (gray is written as RGB: WebP has no gray), lossy at a
// quality or lossless, with the same chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "ByteSource.h"
#include "Image.h"
#include "ImageSize.h"
#include "RowSink.h"
#include "RowSource.h"

namespace velbrook::imageio {

// WebP's largest side.
constexpr int32_t kMaxWebpSide = 16383;

// True when the bytes begin with a RIFF header of a WebP file.
bool LooksLikeWebp(const std::vector<uint8_t>& bytes);

// A reader of `input` (which must outlive it), read no further than its
// RIFF length says: a still through libwebp's incremental decoder as the
// rows are asked for, the chunks after the image joining info() at the
// last row; an animation's first frame from the file held whole. Throws
// ImageError, naming the input, for a corrupt, truncated or unsupported
// file, a declared size that CheckDeclaredSize refuses and buffers that
// CheckMemoryBudget refuses.
std::unique_ptr<RowSource> OpenWebpSource(ByteSource& input, const SizeCheck& check = {});

// The file in memory decoded whole, with OpenWebpSource's errors.
Image DecodeWebp(const std::vector<uint8_t>& bytes, const std::string& name,
                 const SizeCheck& check = {});

struct WebpOptions {
  int quality = 92;  // 1..100, lossy only
  bool lossless = false;
};

// A writer of `info`'s image into `output`: each band of rows is converted
// into libwebp's picture as it comes (YUV for lossy, ARGB for lossless, by
// libwebp's own import, so the bytes are those of its one-step calls, and
// above 4096 x 4096 lossy those of its low-memory encoder), and the picture
// is encoded and written at Finish; the picture is the one copy of the
// image held. Throws ImageError, naming `name`, for a side
// above kMaxWebpSide or a quality out of range, and when libwebp fails;
// Interrupted once the output's cancellation is requested, which the
// encoder polls as it goes.
std::unique_ptr<RowSink> OpenWebpSink(const ImageInfo& info, const WebpOptions& options,
                                      ByteSink& output, const std::string& name);

// The image whole through OpenWebpSink, with its errors.
std::vector<uint8_t> EncodeWebp(const Image& image, const WebpOptions& options,
                                const std::string& name,
                                const Cancellation& cancellation = Cancellation::Never());

}  // namespace velbrook::imageio
