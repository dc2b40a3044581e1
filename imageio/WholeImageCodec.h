// What the formats whose encoders take the whole image share: rows
// collected for it. (Every reader reads its file as a stream.)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "RowSink.h"

namespace velbrook::imageio {

// Rows gathered into an image of `info`, encoded by `encode` after the last
// (heeding the output's cancellation) and written to `output` whole.
using WholeImageEncoder =
    std::function<std::vector<uint8_t>(const Image& image, const Cancellation& cancellation)>;
std::unique_ptr<RowSink> EncodeAtEnd(const ImageInfo& info, ByteSink& output,
                                     WholeImageEncoder encode);

}  // namespace velbrook::imageio
