// Animated WebP files through libwebp's animation encoder (libwebpmux):
// each frame encoded as it comes, lossy at the quality or lossless as the
// still writer is, the file assembled after the last. The loop count is
// the animation's (a GIF without one, played once, gets 1); delays are
// kept to the millisecond.
#pragma once

#include <memory>
#include <string>

#include "Animation.h"
#include "WebpFormat.h"

namespace velbrook::imageio {

// ImageError naming `name` for a side above kMaxWebpSide or when libwebp
// fails; Interrupted once the output's token is requested (polled as each
// frame is encoded).
std::unique_ptr<FrameSink> OpenWebpFrameSink(const AnimationHeader& header, ByteSink& output,
                                             const std::string& name, const WebpOptions& options);

}  // namespace velbrook::imageio
