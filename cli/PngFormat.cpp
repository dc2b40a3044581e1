// PNG decoding and encoding through libpng.
//
// libpng reports an error by calling our error function, which keeps the
// message and longjmps back to the setjmp of the step that called into the
// library. Each step is a small function that arms setjmp first and creates
// no C++ object after it, so the jump skips nothing with a destructor: only
// libpng's C frames lie in between. The library structures, the rows and the
// result are owned outside the steps and freed by destructors.
#include "PngFormat.h"

#include "IccProfile.h"
#include "Interrupt.h"
#include "MetadataEdit.h"
#include "SampleMath.h"

#include <png.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace {

const char* const kProfileName = "ICC profile";

// What the error and I/O callbacks share with the steps.
// The largest chunk other than pixel data that libpng is let keep: its
// own default, set here so that no build of it keeps more.
constexpr png_alloc_size_t kLargestChunk = 8000000;
constexpr size_t kSignatureBytes = 8;
constexpr size_t kChunkHeaderBytes = 8;  // length and type
constexpr size_t kChecksumBytes = 4;

// Follows the chunks as libpng reads them, to check each declared length
// before libpng acts on it.
struct ChunkWalk {
  size_t signatureLeft = kSignatureBytes;
  uint64_t bodyLeft = 0;  // data and checksum of the current chunk
  uint8_t header[kChunkHeaderBytes] = {};
  size_t headerHave = 0;
};

struct PngContext {
  char message[256] = "";
  const uint8_t* input = nullptr;  // reading: the file's bytes
  size_t inputSize = 0;
  size_t inputOffset = 0;
  ChunkWalk walk;
  std::vector<uint8_t>* output = nullptr;  // writing: the encoded file
};

PngContext& ContextOf(png_structp png) {
  return *static_cast<PngContext*>(png_get_error_ptr(png));
}

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  PngContext& context = ContextOf(png);
  std::strncpy(context.message, message, sizeof context.message - 1);
  png_longjmp(png, 1);
}

// Warnings (an ancillary chunk with a bad checksum, a profile libpng does
// not like) leave the pixels intact; the affected chunk is dropped.
void OnWarning(png_structp, png_const_charp) {}

uint32_t BigEndian(const uint8_t* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) |
         uint32_t{at[3]};
}

// A chunk whose length runs past the end of the file is refused before
// libpng makes room for it: the file ends early, whatever the rest holds.
// A chunk other than pixel data may be no larger than libpng keeps, which
// it would otherwise allocate and clear before reading.
void CheckChunk(png_structp png, const PngContext& context, const uint8_t* header,
                size_t bodyStart) {
  const uint32_t length = BigEndian(header);
  if (uint64_t{length} + kChecksumBytes > context.inputSize - bodyStart) {
    png_error(png, "the file ends early");
  }
  if (std::memcmp(header + 4, "IDAT", 4) != 0 && length > kLargestChunk) {
    png_error(png, "a chunk is larger than any PNG's");
  }
}

// The bytes at [from, from + length) just read, through the chunk walk.
void WalkChunks(png_structp png, PngContext& context, size_t from, size_t length) {
  ChunkWalk& walk = context.walk;
  for (size_t at = 0; at < length;) {
    if (walk.signatureLeft > 0) {
      const size_t step = std::min(walk.signatureLeft, length - at);
      walk.signatureLeft -= step;
      at += step;
    } else if (walk.bodyLeft > 0) {
      const size_t step = static_cast<size_t>(std::min<uint64_t>(walk.bodyLeft, length - at));
      walk.bodyLeft -= step;
      at += step;
    } else {
      walk.header[walk.headerHave++] = context.input[from + at++];
      if (walk.headerHave < kChunkHeaderBytes) continue;
      walk.headerHave = 0;
      CheckChunk(png, context, walk.header, from + at);
      walk.bodyLeft = uint64_t{BigEndian(walk.header)} + kChecksumBytes;
    }
  }
}

void ReadFromMemory(png_structp png, png_bytep out, size_t length) {
  PngContext& context = *static_cast<PngContext*>(png_get_io_ptr(png));
  if (length > context.inputSize - context.inputOffset) {
    png_error(png, "the file ends early");
  }
  WalkChunks(png, context, context.inputOffset, length);
  std::memcpy(out, context.input + context.inputOffset, length);
  context.inputOffset += length;
}

// An exception must not cross libpng's C frames: a failed append becomes
// a libpng error, raised once the handler has finished. A signal stops the
// encoding too; the caller then reports the interruption.
void WriteToMemory(png_structp png, png_bytep data, size_t length) {
  PngContext& context = *static_cast<PngContext*>(png_get_io_ptr(png));
  if (InterruptWatch::Requested()) png_error(png, "interrupted");
  bool appended = false;
  try {
    context.output->insert(context.output->end(), data, data + length);
    appended = true;
  } catch (const std::bad_alloc&) {
  }
  if (!appended) png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}

class PngReader {
 public:
  explicit PngReader(PngContext& context) {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnError,
                                 OnWarning);
    if (png != nullptr) info = png_create_info_struct(png);
    if (info == nullptr) {
      png_destroy_read_struct(&png, nullptr, nullptr);
      throw std::bad_alloc();
    }
    png_set_read_fn(png, &context, ReadFromMemory);
    png_set_chunk_malloc_max(png, kLargestChunk);
  }
  ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  png_structp png = nullptr;
  png_infop info = nullptr;
};

class PngWriter {
 public:
  explicit PngWriter(PngContext& context) {
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnError,
                                  OnWarning);
    if (png != nullptr) info = png_create_info_struct(png);
    if (info == nullptr) {
      png_destroy_write_struct(&png, nullptr);
      throw std::bad_alloc();
    }
    png_set_write_fn(png, &context, WriteToMemory, FlushNothing);
  }
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  png_structp png = nullptr;
  png_infop info = nullptr;
};

struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  bool interlaced = false;
  bool transparency = false;
  png_bytep profile = nullptr;  // inside libpng's info, valid while it lives
  png_uint_32 profileLength = 0;
};

// The steps. Each returns false when libpng reported an error.

bool ReadHeader(PngReader& reader, PngHeader* header) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  png_read_info(reader.png, reader.info);
  int interlace = PNG_INTERLACE_NONE;
  png_get_IHDR(reader.png, reader.info, &header->width, &header->height,
               &header->bitDepth, &header->colorType, &interlace, nullptr,
               nullptr);
  header->interlaced = interlace != PNG_INTERLACE_NONE;
  header->transparency =
      png_get_valid(reader.png, reader.info, PNG_INFO_tRNS) != 0;
  png_charp name = nullptr;
  int compression = 0;
  if (png_get_iCCP(reader.png, reader.info, &name, &compression,
                   &header->profile, &header->profileLength) == 0) {
    header->profile = nullptr;
    header->profileLength = 0;
  }
  return true;
}

// Where libpng keeps the chunks read beside the pixels; valid while its
// info lives.
struct PngChunks {
  png_colorp colours = nullptr;  // PLTE
  int colourCount = 0;
  png_bytep alpha = nullptr;  // tRNS of a palette
  int alphaCount = 0;
  png_textp text = nullptr;
  int textCount = 0;
  png_bytep exif = nullptr;
  png_uint_32 exifLength = 0;
  png_uint_32 x = 0;  // pHYs
  png_uint_32 y = 0;
  int unit = -1;  // -1: no pHYs
};

bool ReadPalette(PngReader& reader, PngChunks* chunks) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  if (png_get_PLTE(reader.png, reader.info, &chunks->colours, &chunks->colourCount) == 0) {
    chunks->colourCount = 0;
  }
  if (png_get_tRNS(reader.png, reader.info, &chunks->alpha, &chunks->alphaCount, nullptr) == 0) {
    chunks->alphaCount = 0;
  }
  return true;
}

// A palette image's entries as RGBA, alpha from tRNS (255 past its end).
std::vector<uint8_t> PaletteOf(const PngChunks& chunks) {
  std::vector<uint8_t> palette;
  for (int i = 0; i < chunks.colourCount; ++i) {
    palette.insert(palette.end(), {chunks.colours[i].red, chunks.colours[i].green,
                                   chunks.colours[i].blue,
                                   i < chunks.alphaCount ? chunks.alpha[i] : uint8_t{255}});
  }
  return palette;
}

// Sets the expansions to 8-bit samples of gray or RGB, with alpha where the
// file has it (a tRNS chunk becomes alpha), 16-bit samples kept big-endian
// for our own rounding. `rowBytes` is what a decoded row takes.
bool PrepareRows(PngReader& reader, int colorType, int* channels,
                 size_t* rowBytes) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(reader.png);
  if (colorType == PNG_COLOR_TYPE_GRAY) {
    png_set_expand_gray_1_2_4_to_8(reader.png);
  }
  if (png_get_valid(reader.png, reader.info, PNG_INFO_tRNS) != 0) {
    png_set_tRNS_to_alpha(reader.png);
  }
  png_set_interlace_handling(reader.png);
  png_read_update_info(reader.png, reader.info);
  *channels = png_get_channels(reader.png, reader.info);
  *rowBytes = png_get_rowbytes(reader.png, reader.info);
  return true;
}

// An interlaced image: every pass over every row.
bool ReadAllRows(PngReader& reader, png_bytepp rows) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  png_read_image(reader.png, rows);
  return true;
}

// The next `count` rows of an image stored row after row.
bool ReadSomeRows(PngReader& reader, uint8_t* rows, size_t rowBytes, int32_t count) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  for (int32_t i = 0; i < count; ++i) {
    png_read_row(reader.png, rows + static_cast<size_t>(i) * rowBytes, nullptr);
  }
  return true;
}

bool ReadEnd(PngReader& reader) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  // Into the info, so that text chunks after the pixels are seen too.
  png_read_end(reader.png, reader.info);
  return true;
}

const char* const kXmpKeyword = "XML:com.adobe.xmp";
const char* const kCommentKeyword = "Comment";

// Text, eXIf and pHYs, from before and after the pixels.
bool ReadMetadata(PngReader& reader, PngChunks* chunks) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  png_get_text(reader.png, reader.info, &chunks->text, &chunks->textCount);
  if (png_get_eXIf_1(reader.png, reader.info, &chunks->exifLength, &chunks->exif) == 0) {
    chunks->exif = nullptr;
  }
  if (png_get_pHYs(reader.png, reader.info, &chunks->x, &chunks->y, &chunks->unit) == 0) {
    chunks->unit = -1;
  }
  return true;
}

void KeepMetadata(const PngChunks& chunks, Image& image) {
  for (int i = 0; i < chunks.textCount; ++i) {
    const png_text& entry = chunks.text[i];
    const bool utf8 = entry.compression >= PNG_ITXT_COMPRESSION_NONE;
    const std::string keyword = entry.key;
    std::string value(entry.text, entry.text + (utf8 ? entry.itxt_length : entry.text_length));
    if (keyword == kXmpKeyword) {
      image.metadata.xmp = std::move(value);
    } else if (keyword == kCommentKeyword) {
      image.metadata.comments.push_back(std::move(value));
    } else {
      image.metadata.text.push_back({keyword, std::move(value), utf8});
    }
  }
  if (chunks.exif != nullptr) image.exif = WithExifHeader(chunks.exif, chunks.exifLength);
  if (chunks.unit >= 0 && chunks.x > 0 && chunks.y > 0) {
    // pHYs counts pixels per metre; we keep them per centimetre.
    const bool metre = chunks.unit == PNG_RESOLUTION_METER;
    image.metadata.resolution = {metre ? chunks.x / 100.0 : chunks.x,
                                 metre ? chunks.y / 100.0 : chunks.y,
                                 metre ? ResolutionUnit::kCentimetre : ResolutionUnit::kNone};
  }
}

// libpng keeps pointers to these until the file is written.
struct PngText {
  std::vector<png_text> entries;
  std::vector<std::string> keywords;
};

// Long text is worth compressing; short text reads as it is.
constexpr size_t kCompressTextFrom = 1024;

void AddText(PngText& text, const std::string& keyword, const std::string& value,
             bool utf8) {
  png_text entry{};
  text.keywords.push_back(keyword.substr(0, 79));
  entry.key = const_cast<png_charp>(text.keywords.back().c_str());
  entry.text = const_cast<png_charp>(value.c_str());
  const bool compress = value.size() >= kCompressTextFrom;
  if (utf8) {
    entry.compression = compress ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE;
    entry.itxt_length = value.size();
  } else {
    entry.compression = compress ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
    entry.text_length = value.size();
  }
  text.entries.push_back(entry);
}

PngText TextOf(const Image& image) {
  PngText text;
  const Metadata& metadata = image.metadata;
  const size_t count = metadata.text.size() + metadata.comments.size() + 1;
  text.keywords.reserve(count);  // the entries point into these strings
  if (!metadata.xmp.empty()) AddText(text, kXmpKeyword, metadata.xmp, true);
  for (const std::string& comment : metadata.comments) {
    AddText(text, kCommentKeyword, comment, false);
  }
  for (const TextEntry& entry : metadata.text) {
    if (!entry.keyword.empty()) AddText(text, entry.keyword, entry.text, entry.utf8);
  }
  return text;
}

int ColorTypeOf(int32_t channels) {
  switch (channels) {
    case 1: return PNG_COLOR_TYPE_GRAY;
    case 2: return PNG_COLOR_TYPE_GRAY_ALPHA;
    case 4: return PNG_COLOR_TYPE_RGB_ALPHA;
    default: return PNG_COLOR_TYPE_RGB;
  }
}

void SetMetadata(PngWriter& writer, const Image& image, bool indexed,
                 PngText& text, const std::vector<uint8_t>& exif) {
  if (ProfileFits(image.iccProfile, indexed ? 3 : image.channels)) {
    png_set_iCCP(writer.png, writer.info, kProfileName,
                 PNG_COMPRESSION_TYPE_BASE, image.iccProfile.data(),
                 static_cast<png_uint_32>(image.iccProfile.size()));
  }
  if (!text.entries.empty()) {
    png_set_text(writer.png, writer.info, text.entries.data(),
                 static_cast<int>(text.entries.size()));
  }
  if (!exif.empty()) {
    png_set_eXIf_1(writer.png, writer.info, static_cast<png_uint_32>(exif.size()),
                   const_cast<png_bytep>(exif.data()));
  }
  const Resolution& resolution = image.metadata.resolution;
  if (resolution.Known()) {
    const bool metric = resolution.unit != ResolutionUnit::kNone;
    const double perMetre = resolution.unit == ResolutionUnit::kInch ? 100.0 / 2.54 : 100.0;
    png_set_pHYs(writer.png, writer.info,
                 static_cast<png_uint_32>(std::lround(resolution.x * (metric ? perMetre : 1))),
                 static_cast<png_uint_32>(std::lround(resolution.y * (metric ? perMetre : 1))),
                 metric ? PNG_RESOLUTION_METER : PNG_RESOLUTION_UNKNOWN);
  }
}

// An indexed image: its palette (RGBA entries) and one index per pixel.
struct Indexed {
  std::vector<uint8_t> palette;
  std::vector<uint8_t> indices;
};

// What the writing step hands to libpng besides the rows, made before it:
// the step creates no C++ object after its setjmp.
struct PngExtras {
  std::vector<png_color> colours;  // an indexed image's palette
  std::vector<png_byte> alpha;     // its tRNS, up to the last entry not opaque
  PngText text;
  std::vector<uint8_t> exif;       // eXIf: the Exif data without its header
};

PngExtras ExtrasOf(const Image& image, const Indexed* indexed) {
  PngExtras extras;
  if (indexed) {
    for (size_t i = 0; i + 3 < indexed->palette.size(); i += 4) {
      extras.colours.push_back(
          {indexed->palette[i], indexed->palette[i + 1], indexed->palette[i + 2]});
      extras.alpha.push_back(indexed->palette[i + 3]);
    }
    while (!extras.alpha.empty() && extras.alpha.back() == 255) extras.alpha.pop_back();
  }
  extras.text = TextOf(image);
  extras.exif = WithoutExifHeader(image.exif);
  return extras;
}

bool WriteAll(PngWriter& writer, const Image& image, bool indexed, PngExtras& extras,
              png_bytepp rows) {
  if (setjmp(png_jmpbuf(writer.png))) return false;
  // A profile libpng finds malformed is dropped with a warning rather than
  // failing the whole write: the pixels are still right.
  png_set_benign_errors(writer.png, 1);
  png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8,
               indexed ? PNG_COLOR_TYPE_PALETTE : ColorTypeOf(image.channels),
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (indexed) {
    png_set_PLTE(writer.png, writer.info, extras.colours.data(),
                 static_cast<int>(extras.colours.size()));
    if (!extras.alpha.empty()) {
      png_set_tRNS(writer.png, writer.info, extras.alpha.data(),
                   static_cast<int>(extras.alpha.size()), nullptr);
    }
  }
  SetMetadata(writer, image, indexed, extras.text, extras.exif);
  png_write_info(writer.png, writer.info);
  png_write_image(writer.png, rows);
  png_write_end(writer.png, nullptr);
  return true;
}

ImageError Corrupt(const std::string& name, const PngContext& context) {
  return ImageError(name + ": corrupt or truncated PNG file (" +
                    context.message + ")", ImageProblem::kDamaged);
}

// Row addresses into a contiguous pixel buffer, for libpng's image calls.
std::vector<png_bytep> RowPointers(uint8_t* pixels, size_t rowBytes,
                                   int32_t height) {
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = pixels + y * rowBytes;
  return rows;
}

// Rows to decode between growths of the pixels.
constexpr int32_t kRowsPerStep = 16;

// The pixels, memory committed as rows arrive, never at the size the
// header claims: row after row into the growing image, or for Adam7
// (whose passes spread over every row) into room that only the passes
// fill, copied once whole.
bool ReadPixels(PngReader& reader, bool interlaced, size_t rowBytes, Image& image) {
  const size_t total = rowBytes * static_cast<size_t>(image.height);
  if (interlaced) {
    const std::unique_ptr<uint8_t[]> room(new uint8_t[total]);
    std::vector<png_bytep> rows = RowPointers(room.get(), rowBytes, image.height);
    if (!ReadAllRows(reader, rows.data())) return false;
    image.pixels.assign(room.get(), room.get() + total);
    return true;
  }
  image.pixels.reserve(total);
  for (int32_t row = 0; row < image.height; row += kRowsPerStep) {
    const int32_t count = std::min(kRowsPerStep, image.height - row);
    const size_t at = image.pixels.size();
    image.pixels.resize(at + rowBytes * static_cast<size_t>(count));
    if (!ReadSomeRows(reader, image.pixels.data() + at, rowBytes, count)) return false;
  }
  return true;
}

// Big-endian 16-bit samples, rounded to 8 bits in place (the buffer then
// holds them in its first half).
void NarrowSixteenBits(std::vector<uint8_t>& samples) {
  const size_t count = samples.size() / 2;
  for (size_t i = 0; i < count; ++i) {
    const auto value = static_cast<uint16_t>((samples[2 * i] << 8) | samples[2 * i + 1]);
    samples[i] = velbrook::ReduceSample16(value);
  }
  samples.resize(count);
}

// Each pixel as the palette entry nearest to it (by the sum of squared
// differences of its samples, alpha counted); ties go to the first entry.
Indexed ToPalette(const Image& image) {
  Indexed indexed;
  indexed.palette = image.palette;
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  const size_t entries = image.palette.size() / 4;
  indexed.indices.resize(count);
  for (size_t i = 0; i < count; ++i) {
    uint8_t rgba[4] = {0, 0, 0, 255};
    const uint8_t* pixel = image.pixels.data() + i * static_cast<size_t>(image.channels);
    for (int32_t c = 0; c < image.channels; ++c) {
      rgba[image.channels <= 2 && c == 1 ? 3 : c] = pixel[c];
    }
    if (image.channels <= 2) rgba[1] = rgba[2] = rgba[0];
    uint32_t best = UINT32_MAX;
    for (size_t e = 0; e < entries; ++e) {
      uint32_t distance = 0;
      for (size_t c = 0; c < 4; ++c) {
        const int difference = rgba[c] - image.palette[4 * e + c];
        distance += static_cast<uint32_t>(difference * difference);
      }
      if (distance < best) {
        best = distance;
        indexed.indices[i] = static_cast<uint8_t>(e);
      }
    }
  }
  return indexed;
}

}  // namespace

bool LooksLikePng(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

Image DecodePng(const std::vector<uint8_t>& bytes, const std::string& name,
                const SizeCheck& check) {
  PngContext context;
  context.input = bytes.data();
  context.inputSize = bytes.size();
  PngReader reader(context);

  PngHeader header;
  if (!ReadHeader(reader, &header)) throw Corrupt(name, context);
  CheckDeclaredSize(name, header.width, header.height, check);

  Image image;
  image.width = static_cast<int32_t>(header.width);
  image.height = static_cast<int32_t>(header.height);
  image.fileBitDepth = header.bitDepth == 16 ? 16 : 8;
  image.iccProfile.assign(header.profile,
                          header.profile + header.profileLength);
  PngChunks chunks;
  if (header.colorType == PNG_COLOR_TYPE_PALETTE) {
    if (!ReadPalette(reader, &chunks)) throw Corrupt(name, context);
    image.palette = PaletteOf(chunks);
  }

  size_t rowBytes = 0;
  if (!PrepareRows(reader, header.colorType, &image.channels, &rowBytes)) {
    throw Corrupt(name, context);
  }
  const size_t sampleBytes = header.bitDepth == 16 ? 2 : 1;
  if (image.channels < 1 || image.channels > 4 ||
      rowBytes != static_cast<size_t>(image.width) *
                      static_cast<size_t>(image.channels) * sampleBytes) {
    throw ImageError(name + ": unsupported PNG pixel layout", ImageProblem::kUnsupported);
  }
  if (!ReadPixels(reader, header.interlaced, rowBytes, image)) throw Corrupt(name, context);
  if (!ReadEnd(reader) || !ReadMetadata(reader, &chunks)) throw Corrupt(name, context);
  KeepMetadata(chunks, image);
  if (sampleBytes == 2) NarrowSixteenBits(image.pixels);
  if (!ProfileFits(image.iccProfile, image.channels)) image.iccProfile.clear();
  return image;
}

std::vector<uint8_t> EncodePng(const Image& image, const std::string& name,
                               bool palette) {
  if (image.channels < 1 || image.channels > 4) {
    throw ImageError(name + ": PNG holds gray or RGB images, with or without alpha");
  }
  if (palette && image.palette.empty()) {
    throw ImageError(name + ": --palette keeps the palette of a palette PNG, and this "
                            "image has none");
  }
  std::vector<uint8_t> encoded;
  PngContext context;
  context.output = &encoded;
  PngWriter writer(context);
  std::vector<png_bytep> rows;
  Indexed indexed;
  if (palette) {
    indexed = ToPalette(image);
    rows = RowPointers(indexed.indices.data(), static_cast<size_t>(image.width), image.height);
  } else {
    // libpng writes from the rows without changing them.
    uint8_t* pixels = const_cast<uint8_t*>(image.pixels.data());
    rows = RowPointers(pixels,
                       static_cast<size_t>(image.width) * static_cast<size_t>(image.channels),
                       image.height);
  }
  PngExtras extras = ExtrasOf(image, palette ? &indexed : nullptr);
  if (!WriteAll(writer, image, palette, extras, rows.data())) {
    InterruptWatch::ThrowIfRequested();
    throw ImageError(name + ": cannot encode PNG (" +
                     std::string(context.message) + ")");
  }
  return encoded;
}
