// The records of the format table, each defined in its format's own file
// (PngRecord.cpp, ...) and listed in FormatTable.cpp.
#pragma once

#include "ImageFormat.h"

namespace velbrook::imageio {

extern const FormatRecord kPngRecord;
extern const FormatRecord kJpegRecord;
extern const FormatRecord kWebpRecord;
extern const FormatRecord kTiffRecord;
extern const FormatRecord kPpmRecord;
extern const FormatRecord kPamRecord;
extern const FormatRecord kBmpRecord;
extern const FormatRecord kGifRecord;
extern const FormatRecord kHeicRecord;
extern const FormatRecord kAvifRecord;
extern const FormatRecord kJxlRecord;

}  // namespace velbrook::imageio
