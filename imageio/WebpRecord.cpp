// WebP in the format table: decoded whole, encoded whole (libwebp takes the
// whole picture); an animation written frame by frame.
#include "AnimatedWebpWriter.h"
#include "FormatRecords.h"
#include "WebpFormat.h"
#include "WholeImageCodec.h"

namespace velbrook::imageio {

namespace {

std::unique_ptr<RowSource> OpenReader(ByteSource& input, const SizeCheck& check) {
  return OpenWebpSource(input, check);
}

std::unique_ptr<RowSink> OpenWriter(const ImageInfo& info, ByteSink& output,
                                    const std::string& path, const WriteOptions& options) {
  const WebpOptions webp{options.quality, options.lossless};
  return EncodeAtEnd(info, output,
                     [webp, path](const Image& image, const Cancellation& cancellation) {
                       return EncodeWebp(image, webp, path, cancellation);
                     });
}

std::unique_ptr<FrameSink> OpenFrameWriter(const AnimationHeader& header, ByteSink& output,
                                           const std::string& path, const WriteOptions& options) {
  return OpenWebpFrameSink(header, output, path, WebpOptions{options.quality, options.lossless});
}

}  // namespace

const FormatRecord kWebpRecord = {
    ImageFormat::kWebp,
    "WebP",
    "webp",
    {"webp"},
    [](const uint8_t* start, size_t size) { return LooksLikeWebp({start, start + size}); },
    OpenReader,
    OpenWriter,
    FormatOptions{/*quality=*/true, /*lossless=*/true, /*palette=*/false},
    FormatHolds{/*gray=*/false, /*alpha=*/true, /*sixteenBits=*/false, /*palette=*/false,
                /*icc=*/true, /*exif=*/true, /*xmp=*/true, /*iptc=*/false, /*comment=*/false,
                /*resolution=*/false, /*pages=*/true},
    /*writes=*/true,
    /*openFrames=*/nullptr,
    OpenFrameWriter,
};

}  // namespace velbrook::imageio
