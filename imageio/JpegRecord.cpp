// JPEG in the format table.
#include "FormatRecords.h"
#include "JpegFormat.h"

namespace velbrook::imageio {

namespace {

std::unique_ptr<RowSource> OpenReader(ByteSource& input, const SizeCheck& check) {
  return OpenJpegSource(input, check);
}

std::unique_ptr<RowSink> OpenWriter(const ImageInfo& info, ByteSink& output,
                                    const std::string& path, const WriteOptions& options) {
  return OpenJpegSink(info, options.quality, output, path);
}

}  // namespace

const FormatRecord kJpegRecord = {
    ImageFormat::kJpeg,
    "JPEG",
    "jpeg",
    {"jpg", "jpeg"},
    [](const uint8_t* start, size_t size) { return LooksLikeJpeg({start, start + size}); },
    OpenReader,
    OpenWriter,
    FormatOptions{/*quality=*/true, /*lossless=*/false, /*palette=*/false},
    FormatHolds{/*gray=*/true, /*alpha=*/false, /*sixteenBits=*/false, /*palette=*/false,
                /*icc=*/true, /*exif=*/true, /*xmp=*/true, /*iptc=*/true, /*comment=*/true,
                /*resolution=*/true, /*pages=*/false},
};

}  // namespace velbrook::imageio
