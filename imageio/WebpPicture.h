// What the still and the animated WebP writers share of libwebp's picture:
// its owner, and the progress hook through which a signal stops an encode.
#pragma once

#include <webp/encode.h>

#include "Cancellation.h"

namespace velbrook::imageio {

struct PictureFree {
  void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};

// Asked as the encoder goes (each row of macroblocks, each step of a
// lossless encode, each frame of an animation; the encoder's copies of the
// picture keep the hook). The picture's user_data is the output's
// cancellation.
inline int KeepEncoding(int, const WebPPicture* picture) {
  return static_cast<const Cancellation*>(picture->user_data)->Requested() ? 0 : 1;
}

}  // namespace velbrook::imageio
