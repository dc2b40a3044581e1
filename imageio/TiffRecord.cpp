// TIFF in the format table: read a band of strips or tiles at a time from
// the file where it lies (a pipe spooled to a temporary file, since its
// directories may lie anywhere), written strip by strip.
#include "FormatRecords.h"
#include "TiffFormat.h"

namespace velbrook::imageio {

namespace {

std::unique_ptr<RowSource> OpenReader(ByteSource& input, const SizeCheck& check) {
  return OpenTiffSource(input, check);
}

std::unique_ptr<RowSink> OpenWriter(const ImageInfo& info, ByteSink& output,
                                    const std::string& path, const WriteOptions&) {
  return OpenTiffSink(info, output, path);
}

}  // namespace

const FormatRecord kTiffRecord = {
    ImageFormat::kTiff,
    "TIFF",
    "tiff",
    {"tif", "tiff"},
    [](const uint8_t* start, size_t size) { return LooksLikeTiff({start, start + size}); },
    OpenReader,
    OpenWriter,
    FormatOptions{/*quality=*/false, /*lossless=*/false, /*palette=*/false},
    FormatHolds{/*gray=*/true, /*alpha=*/true, /*sixteenBits=*/true, /*palette=*/true,
                /*icc=*/true, /*exif=*/true, /*xmp=*/true, /*iptc=*/true, /*comment=*/false,
                /*resolution=*/true, /*pages=*/true},
};

}  // namespace velbrook::imageio
