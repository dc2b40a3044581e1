// Binary PPM and PAM in the format table: one reader for both, told apart
// by their magic numbers P6 and P7.
#include "FormatRecords.h"
#include "PnmFormat.h"

namespace velbrook::imageio {

namespace {

bool StartsWith(const uint8_t* start, size_t size, char kind) {
  return size >= 2 && start[0] == 'P' && start[1] == kind;
}

std::unique_ptr<RowSink> OpenPpmWriter(const ImageInfo& info, ByteSink& output,
                                       const std::string& path, const WriteOptions&) {
  return OpenPnmSink(info, PnmKind::kPpm, output, path);
}

std::unique_ptr<RowSink> OpenPamWriter(const ImageInfo& info, ByteSink& output,
                                       const std::string& path, const WriteOptions&) {
  return OpenPnmSink(info, PnmKind::kPam, output, path);
}

}  // namespace

const FormatRecord kPpmRecord = {
    ImageFormat::kPpm,
    "PPM",
    "ppm",
    {"ppm"},
    [](const uint8_t* start, size_t size) { return StartsWith(start, size, '6'); },
    OpenPnmSource,
    OpenPpmWriter,
    FormatOptions{},
    FormatHolds{/*gray=*/false, /*alpha=*/false, /*sixteenBits=*/true, /*palette=*/false,
                /*icc=*/false, /*exif=*/false, /*xmp=*/false, /*iptc=*/false, /*comment=*/false,
                /*resolution=*/false, /*pages=*/false},
};

const FormatRecord kPamRecord = {
    ImageFormat::kPam,
    "PAM",
    "pam",
    {"pam"},
    [](const uint8_t* start, size_t size) { return StartsWith(start, size, '7'); },
    OpenPnmSource,
    OpenPamWriter,
    FormatOptions{},
    FormatHolds{/*gray=*/true, /*alpha=*/true, /*sixteenBits=*/true, /*palette=*/false,
                /*icc=*/false, /*exif=*/false, /*xmp=*/false, /*iptc=*/false, /*comment=*/false,
                /*resolution=*/false, /*pages=*/false},
};

}  // namespace velbrook::imageio
