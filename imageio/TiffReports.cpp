// libtiff's modules and our words for their errors. A module is known by
// the start of its name; the first row it starts with gives the words.
// Some codecs (LZW) name the file instead of themselves: those fall to the
// generic detail.
#include "TiffReports.h"

#include "ImageErrors.h"

namespace velbrook::imageio {

namespace {

const char kDirectory[] = "its directory of tags is damaged";
const char kTag[] = "a tag's value is damaged";
const char kStrips[] = "its image data lies beyond the end of the file";
const char kCompressed[] = "its compressed image data is damaged";

const LibraryReport<const char*> kDamage[] = {
    {"TIFFClientOpen", "it does not begin as a TIFF file does"},
    {"TIFFFetchDirectory", kDirectory},
    {"TIFFReadDirectory", kDirectory},
    {"TIFFReadCustomDirectory", kDirectory},
    {"TIFFAdvanceDirectory", kDirectory},
    {"MissingRequired", "a tag it needs is missing"},
    {"TIFFFetch", kTag},
    {"TIFFReadDirEntry", kTag},
    {"_TIFFVSetField", kTag},
    {"TIFFFillStrip", kStrips},
    {"TIFFFillTile", kStrips},
    {"TIFFReadRaw", kStrips},
    {"TIFFReadEncoded", kStrips},
    {"TIFFStartStrip", kStrips},
    {"TIFFStartTile", kStrips},
    {"TIFFReadScanline", kStrips},
    {"TIFFReadTile", kStrips},
    // The codecs' decoders.
    {"ZIP", kCompressed},
    {"LZW", kCompressed},
    {"PackBits", kCompressed},
    {"JPEG", kCompressed},
    {"OJPEG", kCompressed},
    {"Fax", kCompressed},
    {"NeXT", kCompressed},
    {"Thunder", kCompressed},
    {"LERC", kCompressed},
    {"ZSTD", kCompressed},
    {"LZMA", kCompressed},
    {"WebP", kCompressed},
    {"Predictor", kCompressed},
};

}  // namespace

const char* TiffDamageDetail(const std::string& module) {
  for (const LibraryReport<const char*>& row : kDamage) {
    if (module.rfind(row.code, 0) == 0) return row.detail;
  }
  return kDamagedData;
}

}  // namespace velbrook::imageio
