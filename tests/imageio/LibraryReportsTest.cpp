// Each codec's table from what its library reports to our words: libpng's
// and zlib's messages, libjpeg's message codes and libtiff's modules as
// those libraries give them (written here as they print them, not taken
// from our tables), each told in words of ours, and what no row knows told
// as damaged data.
#include <gtest/gtest.h>

#include <cstdio>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>
#include <jerror.h>

#include <string>

#include "ImageErrors.h"
#include "JpegReports.h"
#include "PngReports.h"
#include "TiffReports.h"

using namespace velbrook::imageio;

namespace {

TEST(LibraryReports, PngMessagesInOurWords) {
  const std::pair<const char*, std::string> cases[] = {
      {"IDAT: CRC error", "a chunk's checksum is wrong"},
      {"IHDR: CRC error", "a chunk's checksum is wrong"},
      {"I[01]AT: invalid chunk type", "a chunk's type is not a chunk name"},
      {"bad adaptive filter value", "a row names no filter type"},
      {"IDAT: invalid distance too far back", "its compressed pixel data is damaged"},
      {"IDAT: incorrect data check", "its compressed pixel data is damaged"},
      {"IDAT: invalid code -- missing end-of-block", "its compressed pixel data is damaged"},
      {"Not enough image data", "the pixel data ends before the image does"},
      {"Invalid IHDR data", "its header chunk is bad"},
      {"Missing PLTE before IDAT", "its palette is bad"},
      {"a message no libpng gives", "its data is damaged"},
  };
  for (const auto& [message, words] : cases) EXPECT_EQ(PngDamageDetail(message), words) << message;
  EXPECT_TRUE(PngOutOfMemory("Out of memory"));
  EXPECT_TRUE(PngOutOfMemory("Insufficient memory for hIST chunk"));
  EXPECT_FALSE(PngOutOfMemory("IDAT: CRC error"));
}

TEST(LibraryReports, JpegCodesInOurWords) {
  const std::pair<int, std::string> damage[] = {
      {JWRN_HIT_MARKER, "the image data stops before the image does"},
      {JWRN_HUFF_BAD_CODE, "the image data holds a bad Huffman code"},
      {JERR_NO_SOI, "it does not begin as a JPEG file does"},
      {JERR_SOS_NO_SOF, "a marker is not where it should be"},
      {JERR_UNKNOWN_MARKER, "a marker of no known type"},
      {JERR_BAD_HUFF_TABLE, "a Huffman table is bad"},
      {JERR_NO_QUANT_TABLE, "a quantization table it uses is missing"},
      {JERR_BAD_LIB_VERSION, "its data is damaged"},
  };
  for (const auto& [code, words] : damage) EXPECT_EQ(JpegDamageDetail(code), words) << code;
  EXPECT_STREQ(JpegUnsupportedDetail(JERR_SOF_UNSUPPORTED), "a lossless or hierarchical JPEG");
  EXPECT_EQ(JpegUnsupportedDetail(JERR_BAD_HUFF_TABLE), nullptr);
}

TEST(LibraryReports, TiffModulesInOurWords) {
  const std::pair<const char*, std::string> cases[] = {
      {"TIFFFetchDirectory", "its directory of tags is damaged"},
      {"TIFFReadDirectory", "its directory of tags is damaged"},
      {"TIFFFetchNormalTag", "a tag's value is damaged"},
      {"MissingRequired", "a tag it needs is missing"},
      {"TIFFFillStrip", "its image data lies beyond the end of the file"},
      {"TIFFFillTile", "its image data lies beyond the end of the file"},
      {"ZIPDecode", "its compressed image data is damaged"},
      {"JPEGLib", "its compressed image data is damaged"},
      {"PackBitsDecode", "its compressed image data is damaged"},
      // LZW names the file instead of itself.
      {"/tmp/in.tif", "its data is damaged"},
  };
  for (const auto& [module, words] : cases) EXPECT_EQ(TiffDamageDetail(module), words) << module;
}

}  // namespace
