// libjpeg's message codes (jerror.h) and our words for them.
#include "JpegReports.h"

#include <cstdio>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>
// After jpeglib.h: its configuration decides which messages exist.
#include <jerror.h>

#include "ImageErrors.h"

namespace velbrook::imageio {

namespace {

// Maps libjpeg message codes to short English phrases through two tables, one for damaged files
// and one for files that use a coding this build cannot decode. Each of the two functions at the
// end looks a code up in one table through DetailOf. No code stands in both tables, so the kind of
// problem follows from which table holds it. The phrases are lower-case fragments without a full
// stop, to fit inside a longer message.
const char kMarkerMisplaced[] = "a marker is not where it should be";
const char kHuffmanBad[] = "a Huffman table is bad";
// Shared by codes that differ only in which frame value is wrong: JERR_BAD_SAMPLING and
// JERR_WIDTH_OVERFLOW both give these words.
const char kFrameBad[] = "its frame header is bad";

// The JWRN_ codes are warnings, after which libjpeg by itself carries on decoding; the JERR_ codes
// are fatal to it. Both kinds share this table because either counts as damage here.
const LibraryReport<int> kDamage[] = {
    // The entropy-coded data, which libjpeg only warns of.
    {JWRN_HIT_MARKER, "the image data stops before the image does"},
    {JWRN_HUFF_BAD_CODE, "the image data holds a bad Huffman code"},
    {JWRN_ARITH_BAD_CODE, "the image data holds a bad arithmetic code"},
    {JWRN_MUST_RESYNC, "a restart marker is not where it should be"},
    {JWRN_BOGUS_PROGRESSION, "its progressive scans do not fit together"},
    // The markers and their order.
    {JERR_NO_SOI, "it does not begin as a JPEG file does"},
    {JERR_SOI_DUPLICATE, kMarkerMisplaced},
    {JERR_SOF_DUPLICATE, kMarkerMisplaced},
    {JERR_SOF_NO_SOS, kMarkerMisplaced},
    {JERR_SOS_NO_SOF, kMarkerMisplaced},
    {JERR_EOI_EXPECTED, kMarkerMisplaced},
    {JERR_UNKNOWN_MARKER, "a marker of no known type"},
    {JERR_BAD_LENGTH, "a marker's length is wrong"},
    {JERR_NO_IMAGE, "it holds no image"},
    {JERR_INPUT_EMPTY, "the data ends before the image does"},
    {JERR_INPUT_EOF, "the data ends before the image does"},
    // The tables.
    {JERR_BAD_HUFF_TABLE, kHuffmanBad},
    {JERR_DHT_INDEX, kHuffmanBad},
    {JERR_HUFF_CLEN_OVERFLOW, kHuffmanBad},
    {JERR_HUFF_MISSING_CODE, kHuffmanBad},
    {JERR_NO_HUFF_TABLE, "a Huffman table it uses is missing"},
    {JERR_DQT_INDEX, "a quantization table is bad"},
    {JERR_NO_QUANT_TABLE, "a quantization table it uses is missing"},
    {JERR_DAC_INDEX, "an arithmetic coding table is bad"},
    {JERR_DAC_VALUE, "an arithmetic coding table is bad"},
    {JERR_NO_ARITH_TABLE, "an arithmetic coding table it uses is missing"},
    // The frame and scan headers.
    {JERR_BAD_COMPONENT_ID, "a scan names a component the frame does not have"},
    {JERR_BAD_SAMPLING, kFrameBad},
    {JERR_BAD_MCU_SIZE, kFrameBad},
    {JERR_BAD_J_COLORSPACE, kFrameBad},
    {JERR_WIDTH_OVERFLOW, kFrameBad},
    {JERR_BAD_PROGRESSION, "a progressive scan is malformed"},
    {JERR_BAD_DCT_COEF, "the image data holds a coefficient out of range"},
};

// These files may be perfectly valid, so a code belongs here only if it does not prove damage. A
// width of 65535 fits the header's 16-bit field, for example, yet exceeds libjpeg's usual limit of
// 65500 and gives JERR_IMAGE_TOO_BIG.
const LibraryReport<int> kUnsupported[] = {
    {JERR_SOF_UNSUPPORTED, "a lossless or hierarchical JPEG"},
    {JERR_ARITH_NOTIMPL, "arithmetic coding, which this build does not decode"},
    {JERR_NOT_COMPILED, "a coding this build does not decode"},
    {JERR_NOTIMPL, "a layout of samples this build does not decode"},
    {JERR_CCIR601_NOTIMPL, "CCIR 601 sampling"},
    {JERR_FRACT_SAMPLE_NOTIMPL, "fractional sampling"},
    {JERR_CONVERSION_NOTIMPL, "a colour space this build does not convert"},
    {JERR_COMPONENT_COUNT, "more colour components than this build decodes"},
    {JERR_IMAGE_TOO_BIG, "larger than this build decodes"},
    {JERR_EMPTY_IMAGE, "its height is given only after its image data (a DNL marker)"},
};

}  // namespace

const char* JpegDamageDetail(int code) { return DetailOf(kDamage, code); }

// Passes nullptr where JpegDamageDetail relies on DetailOf's default, so the two treat a code
// without a row differently.
const char* JpegUnsupportedDetail(int code) { return DetailOf(kUnsupported, code, nullptr); }

}  // namespace velbrook::imageio
