// WebP in the format table: a still decoded as its rows are asked for, the
// picture built as the bands arrive and encoded at the end (libwebp
// encodes whole pictures); an animation written frame by frame.
#include "AnimatedWebpWriter.h"
#include "FormatRecords.h"
#include "WebpFormat.h"

namespace velbrook::imageio {

namespace {

std::unique_ptr<RowSource> OpenReader(ByteSource& input, const SizeCheck& check) {
  return OpenWebpSource(input, check);
}

std::unique_ptr<RowSink> OpenWriter(const ImageInfo& info, ByteSink& output,
                                    const std::string& path, const WriteOptions& options) {
  return OpenWebpSink(info, WebpOptions{options.quality, options.lossless}, output, path);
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
