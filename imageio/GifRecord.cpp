// GIF in the format table: the still reader (the first frame) and, for a
// resize to an animated format, the frames; written quantised, as a still
// or an animation.
#include "AnimatedWebpWriter.h"
#include "FormatRecords.h"
#include "GifAnimation.h"
#include "GifFormat.h"
#include "GifWriter.h"
#include "WholeImageCodec.h"

namespace velbrook::imageio {

namespace {

std::unique_ptr<RowSink> OpenWriter(const ImageInfo& info, ByteSink& output,
                                    const std::string& path, const WriteOptions& options) {
  const bool dither = options.dither;
  return EncodeAtEnd(info, output,
                     [dither, path](const Image& image, const Cancellation& cancellation) {
                       return EncodeGif(image, path, dither, cancellation);
                     });
}

std::unique_ptr<FrameSink> OpenFrameWriter(const AnimationHeader& header, ByteSink& output,
                                           const std::string& path, const WriteOptions& options) {
  return OpenGifFrameSink(header, output, path, options.dither);
}

}  // namespace

const FormatRecord kGifRecord = {
    ImageFormat::kGif,
    "GIF",
    "gif",
    {"gif"},
    [](const uint8_t* start, size_t size) { return LooksLikeGif({start, start + size}); },
    OpenGifSource,
    OpenWriter,
    FormatOptions{/*quality=*/false, /*lossless=*/false, /*palette=*/false,
                  /*compression=*/false, /*dither=*/true},
    FormatHolds{/*gray=*/true, /*alpha=*/true, /*sixteenBits=*/false, /*palette=*/true,
                /*icc=*/false, /*exif=*/false, /*xmp=*/false, /*iptc=*/false, /*comment=*/true,
                /*resolution=*/false, /*pages=*/true},
    /*writes=*/true,
    OpenGifFrames,
    OpenFrameWriter,
};

}  // namespace velbrook::imageio
