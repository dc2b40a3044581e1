// libpng's error messages (and zlib's, which libpng passes on after the
// chunk's name) and our words for them. libpng names no error by a code,
// so each is known by a fragment of its text; the first row whose fragment
// the message holds gives the words.
#include "PngReports.h"

#include <cstring>

#include "ImageErrors.h"

namespace velbrook::imageio {

namespace {

const char kPixelData[] = "its compressed pixel data is damaged";

const LibraryReport<const char*> kDamage[] = {
    {"CRC error", "a chunk's checksum is wrong"},
    {"Not a PNG file", "it does not begin as a PNG file does"},
    {"corrupted by ASCII conversion", "it was changed in transfer as text"},
    {"invalid chunk type", "a chunk's type is not a chunk name"},
    {"out of place", "a chunk is out of place"},
    {"bad adaptive filter value", "a row names no filter type"},
    {"Not enough image data", "the pixel data ends before the image does"},
    {"Too much image data", "the pixel data runs past the image"},
    {"Extra compressed data", "the pixel data runs past the image"},
    // zlib's words for a damaged stream.
    {"invalid distance", kPixelData},
    {"incorrect data check", kPixelData},
    {"incorrect header check", kPixelData},
    {"invalid window size", kPixelData},
    {"invalid block type", kPixelData},
    {"invalid stored block", kPixelData},
    {"invalid code", kPixelData},
    {"invalid literal", kPixelData},
    {"invalid bit length", kPixelData},
    {"missing end-of-block", kPixelData},
    {"IHDR", "its header chunk is bad"},
    {"PLTE", "its palette is bad"},
    {"palette", "its palette is bad"},
};

}  // namespace

const char* PngDamageDetail(const char* message) {
  for (const LibraryReport<const char*>& row : kDamage) {
    if (std::strstr(message, row.code) != nullptr) return row.detail;
  }
  return kDamagedData;
}

bool PngOutOfMemory(const char* message) {
  return std::strncmp(message, "Out of memory", 13) == 0 ||
         std::strncmp(message, "Insufficient memory", 19) == 0;
}

}  // namespace velbrook::imageio
