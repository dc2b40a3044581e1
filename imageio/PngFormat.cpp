// PNG decoding and encoding through libpng.
//
// libpng reports an error by calling our error function, which keeps the
// message (told in our words, PngReports) and longjmps back to the setjmp of the step that called into the
// library. Each step is a small function that arms setjmp first and creates
// no C++ object after it, so the jump skips nothing with a destructor: only
// libpng's C frames lie in between. The library structures, the rows and the
// result are owned outside the steps and freed by destructors.
#include "PngFormat.h"

#include "IccProfile.h"
#include "PngIdat.h"
#include "MetadataEdit.h"
#include "PngPixelData.h"
#include "PngReports.h"
#include "RowSink.h"
#include "SampleMath.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace velbrook::imageio {

namespace {

const char* const kProfileName = "ICC profile";

// The largest chunk other than pixel data that libpng is let keep: its
// own default, set here so that no build of it keeps more.
constexpr png_alloc_size_t kLargestChunk = 8000000;

// What the error and I/O callbacks share with the steps.
struct PngContext {
  char message[256] = "";  // libpng's, never shown
  const char* ours = nullptr;  // the detail when our own callback stopped libpng
  ByteSource* input = nullptr;  // reading: the file, read as libpng asks
  std::unique_ptr<PngIdatStream> stream;  // reading: the file as libpng reads it
  ByteSink* output = nullptr;  // writing: where the encoded bytes go
  std::exception_ptr failure;  // what the input or the output threw
};

PngContext& ContextOf(png_structp png) {
  return *static_cast<PngContext*>(png_get_error_ptr(png));
}

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  PngContext& context = ContextOf(png);
  std::strncpy(context.message, message, sizeof context.message - 1);
  png_longjmp(png, 1);
}

// Our own callbacks stop libpng with the detail the user is to see.
[[noreturn]] void Stop(png_structp png, const char* detail) {
  ContextOf(png).ours = detail;
  png_error(png, detail);
}

// Warnings (an ancillary chunk with a bad checksum, a profile libpng does
// not like) leave the pixels intact; the affected chunk is dropped.
void OnWarning(png_structp, png_const_charp) {}

// libpng asks for exactly what it needs, so nothing past IEND is read.
// What the input throws (an interruption, a read error) must not cross
// libpng's C frames: it is kept for the caller, as the output's failures.
void ReadFromSource(png_structp png, png_bytep out, size_t length) {
  PngContext& context = *static_cast<PngContext*>(png_get_io_ptr(png));
  if (context.input->cancellation().Requested()) Stop(png, "interrupted");
  size_t got = 0;
  try {
    got = context.stream->Read(out, length);
  } catch (...) {
    context.failure = std::current_exception();
  }
  if (context.failure) Stop(png, "the input failed");
  const PngIdatStream::Problem& problem = context.stream->problem();
  if (problem.text != nullptr && problem.libraryWords) png_error(png, problem.text);
  if (problem.text != nullptr) Stop(png, problem.text);
  if (got < length) Stop(png, "the file ends early");
}

const char kNoMemory[] = "out of memory";

// An exception must not cross libpng's C frames: a failed write becomes
// a libpng error, raised once the handler has finished, and what the output
// threw is kept for the caller to rethrow. A signal stops the encoding too;
// the caller then reports the interruption.
void WriteToOutput(png_structp png, png_bytep data, size_t length) {
  PngContext& context = *static_cast<PngContext*>(png_get_io_ptr(png));
  if (context.output->cancellation().Requested()) Stop(png, "interrupted");
  const char* problem = nullptr;
  try {
    context.output->Write(data, length);
  } catch (const std::bad_alloc&) {
    problem = kNoMemory;
  } catch (...) {
    context.failure = std::current_exception();
    problem = "the output failed";
  }
  if (problem != nullptr) Stop(png, problem);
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
    png_set_read_fn(png, &context, ReadFromSource);
    png_set_chunk_malloc_max(png, kLargestChunk);
    // The sides are ours to bound (CheckDeclaredSize), not libpng's default
    // of a million pixels.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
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
    png_set_write_fn(png, &context, WriteToOutput, FlushNothing);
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
bool ReadSomeRows(PngReader& reader, uint8_t* rows, size_t stride, int32_t count) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  for (int32_t i = 0; i < count; ++i) {
    png_read_row(reader.png, rows + static_cast<size_t>(i) * stride, nullptr);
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

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The Exif block in a "Raw profile type exif" text, as ImageMagick and
// others write one before PNG had eXIf: a newline, the profile's name, its
// length in bytes, then the bytes in hexadecimal over many lines. Empty
// when the text is not one, or its bytes are not Exif data.
std::vector<uint8_t> RawProfileExif(const std::string& text) {
  std::istringstream header(text);
  std::string profile;
  size_t length = 0;
  if (!(header >> profile >> length) || length == 0 || length > text.size() / 2) return {};
  std::vector<uint8_t> bytes;
  bytes.reserve(length);
  int high = -1;
  for (size_t at = static_cast<size_t>(header.tellg()); at < text.size(); ++at) {
    if (std::isspace(static_cast<unsigned char>(text[at])) != 0) continue;
    const int digit = HexDigit(text[at]);
    if (digit < 0) return {};
    if (high < 0) {
      high = digit;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
    high = -1;
    if (bytes.size() == length) break;
  }
  if (bytes.size() != length) return {};
  // The TIFF header that Exif data begins with, after JPEG's header or not.
  const std::vector<uint8_t> data = WithoutExifHeader(bytes);
  const bool tiff = data.size() >= 4 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 42) ||
                                          (data[0] == 'M' && data[1] == 'M' && data[3] == 42));
  return tiff ? WithExifHeader(data.data(), data.size()) : std::vector<uint8_t>();
}

const char* const kRawExifKeyword = "Raw profile type exif";

void KeepMetadata(const PngChunks& chunks, ImageInfo& image) {
  for (int i = 0; i < chunks.textCount; ++i) {
    const png_text& entry = chunks.text[i];
    const bool utf8 = entry.compression >= PNG_ITXT_COMPRESSION_NONE;
    const std::string keyword = entry.key;
    std::string value(entry.text, entry.text + (utf8 ? entry.itxt_length : entry.text_length));
    std::vector<uint8_t> rawExif;
    if (keyword == kRawExifKeyword) rawExif = RawProfileExif(value);
    if (!rawExif.empty()) {
      // Read as Exif, turned and carried as an eXIf chunk would be (which
      // comes first when the file has both).
      if (image.exif.empty()) image.exif = std::move(rawExif);
    } else if (keyword == kXmpKeyword) {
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

PngText TextOf(const ImageInfo& image) {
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

void SetMetadata(PngWriter& writer, const ImageInfo& image, bool indexed,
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

// What the writing step hands to libpng besides the rows, made before it:
// the step creates no C++ object after its setjmp.
struct PngExtras {
  std::vector<png_color> colours;  // an indexed image's palette
  std::vector<png_byte> alpha;     // its tRNS, up to the last entry not opaque
  PngText text;
  std::vector<uint8_t> exif;       // eXIf: the Exif data without its header
};

PngExtras ExtrasOf(const ImageInfo& image, bool indexed) {
  PngExtras extras;
  if (indexed) {
    const std::vector<uint8_t>& palette = image.palette;
    for (size_t i = 0; i + 3 < palette.size(); i += 4) {
      extras.colours.push_back({palette[i], palette[i + 1], palette[i + 2]});
      extras.alpha.push_back(palette[i + 3]);
    }
    while (!extras.alpha.empty() && extras.alpha.back() == 255) extras.alpha.pop_back();
  }
  extras.text = TextOf(image);
  extras.exif = WithoutExifHeader(image.exif);
  return extras;
}

// Everything before the pixels.
bool WriteHeader(PngWriter& writer, const ImageInfo& image, bool indexed, PngExtras& extras) {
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
  return true;
}

// Everything after the pixels: the end chunk, its checksum fixed.
void WriteEnd(ByteSink& output) {
  const uint8_t end[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  output.Write(end, sizeof end);
}

// What stopped the reading: what the input threw, a signal, or damage.
ImageError Corrupt(const std::string& name, const PngContext& context) {
  if (context.failure) std::rethrow_exception(context.failure);
  context.input->cancellation().ThrowIfRequested();
  if (PngOutOfMemory(context.message)) return FileError(ImageProblem::kOutOfMemory, name, "PNG", "");
  return FileError(ImageProblem::kDamaged, name, "PNG",
                   context.ours != nullptr ? context.ours : PngDamageDetail(context.message));
}

// Row addresses into a contiguous pixel buffer, for libpng's image calls.
std::vector<png_bytep> RowPointers(uint8_t* pixels, size_t rowBytes,
                                   int32_t height) {
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = pixels + y * rowBytes;
  return rows;
}

// A row of big-endian 16-bit samples rounded to 8 bits.
void NarrowRow(const uint8_t* wide, size_t samples, uint8_t* out) {
  for (size_t i = 0; i < samples; ++i) {
    const auto value = static_cast<uint16_t>((wide[2 * i] << 8) | wide[2 * i + 1]);
    out[i] = velbrook::ReduceSample16(value);
  }
}

// Each pixel of a row of `width` as the palette entry nearest to it (by
// the sum of squared differences of its samples, alpha counted); ties go
// to the first entry.
void ToPalette(const std::vector<uint8_t>& palette, const uint8_t* pixels, int32_t channels,
               int32_t width, uint8_t* indices) {
  const size_t entries = palette.size() / 4;
  for (int32_t i = 0; i < width; ++i) {
    uint8_t rgba[4] = {0, 0, 0, 255};
    const uint8_t* pixel = pixels + static_cast<size_t>(i) * static_cast<size_t>(channels);
    for (int32_t c = 0; c < channels; ++c) {
      rgba[channels <= 2 && c == 1 ? 3 : c] = pixel[c];
    }
    if (channels <= 2) rgba[1] = rgba[2] = rgba[0];
    uint32_t best = UINT32_MAX;
    for (size_t e = 0; e < entries; ++e) {
      uint32_t distance = 0;
      for (size_t c = 0; c < 4; ++c) {
        const int difference = rgba[c] - palette[4 * e + c];
        distance += static_cast<uint32_t>(difference * difference);
      }
      if (distance < best) {
        best = distance;
        indices[i] = static_cast<uint8_t>(e);
      }
    }
  }
}

// The header written at once by libpng, each row as it comes through
// PngPixelData (as palette indices with `palette`), the end after the
// last row.
class PngRowSink : public RowSink {
 public:
  PngRowSink(const ImageInfo& info, bool palette, const PngEncoding& encoding, ByteSink& output,
             std::string name)
      : RowSink(info), name_(std::move(name)), output_(output), writer_(context_) {
    context_.output = &output;
    if (palette) indices_.resize(static_cast<size_t>(info.width));
    extras_ = ExtrasOf(info, palette);
    Check(WriteHeader(writer_, info, palette, extras_));
    const size_t pixelBytes = palette ? 1 : static_cast<size_t>(info.channels);
    pixels_ = std::make_unique<PngPixelData>(pixelBytes * static_cast<size_t>(info.width),
                                             pixelBytes, encoding, output);
  }

 private:
  void EncodeRows(const uint8_t* rows, size_t stride, int32_t count) override {
    for (int32_t i = 0; i < count; ++i, rows += stride) {
      if (indices_.empty()) {
        pixels_->AddRow(rows);
      } else {
        ToPalette(info_.palette, rows, info_.channels, info_.width, indices_.data());
        pixels_->AddRow(indices_.data());
      }
    }
  }
  void EncodeEnd() override {
    pixels_->Finish();
    WriteEnd(output_);
  }

  void Check(bool done) const {
    if (done) return;
    if (context_.failure) std::rethrow_exception(context_.failure);
    context_.output->cancellation().ThrowIfRequested();
    if (PngOutOfMemory(context_.message) || context_.ours == kNoMemory) {
      throw FileError(ImageProblem::kOutOfMemory, name_, "PNG", "");
    }
    throw FileError(ImageProblem::kOutput, name_, "PNG", "the encoder stopped");
  }

  const std::string name_;
  ByteSink& output_;
  PngContext context_;
  PngWriter writer_;
  PngExtras extras_;
  std::vector<uint8_t> indices_;  // one row's, when writing a palette
  std::unique_ptr<PngPixelData> pixels_;
};

// The processors this process may run on: a run pinned to two of them
// deflates on two.
int UsableProcessors() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
#endif
  return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

PngEncoding EncodingOf(const PngChoices& choices, bool palette) {
  PngEncoding encoding = DefaultPngEncoding(palette);
  // A level asked for is zlib's level as it is.
  if (choices.compression) encoding.runLengthWherever = false;
  encoding.compression = choices.compression.value_or(encoding.compression);
  encoding.filter = choices.filter.value_or(encoding.filter);
  encoding.threads = choices.threads.value_or(encoding.threads);
  return encoding;
}

// How the rows ReadUpToPixels prepared are laid out.
struct PngLayout {
  bool interlaced = false;
  bool sixteenBits = false;
  size_t rowBytes = 0;  // one decoded row's
};

// The header, palette and expansions, up to the first pixel: `image` gets
// the size, channels, bit depth, profile and palette, `chunks` the palette
// chunks. Throws the decoder's errors.
PngLayout ReadUpToPixels(PngReader& reader, const PngContext& context, const std::string& name,
                         const SizeCheck& check, ImageInfo& image, PngChunks& chunks) {
  PngHeader header;
  if (!ReadHeader(reader, &header)) throw Corrupt(name, context);
  CheckDeclaredSize(name, header.width, header.height, check);
  // The stored copy's adler32 is ours, made from the one just checked.
  if (context.stream->InflatesPixels()) {
    png_set_option(reader.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  }

  image.width = static_cast<int32_t>(header.width);
  image.height = static_cast<int32_t>(header.height);
  image.fileBitDepth = header.bitDepth == 16 ? 16 : 8;
  image.iccProfile.assign(header.profile,
                          header.profile + header.profileLength);
  if (header.colorType == PNG_COLOR_TYPE_PALETTE) {
    if (!ReadPalette(reader, &chunks)) throw Corrupt(name, context);
    image.palette = PaletteOf(chunks);
  }

  PngLayout layout;
  layout.interlaced = header.interlaced;
  layout.sixteenBits = header.bitDepth == 16;
  if (!PrepareRows(reader, header.colorType, &image.channels, &layout.rowBytes)) {
    throw Corrupt(name, context);
  }
  const size_t sampleBytes = layout.sixteenBits ? 2 : 1;
  if (image.channels < 1 || image.channels > 4 ||
      layout.rowBytes != static_cast<size_t>(image.width) *
                             static_cast<size_t>(image.channels) * sampleBytes) {
    throw ImageError(name + ": unsupported PNG pixel layout", ImageProblem::kUnsupported);
  }
  return layout;
}

// The file read straight from its source as the rows are asked for: the
// header and the chunks before the pixels at once, each row when asked for
// (16-bit samples rounded to 8 a row at a time), and the chunks after the
// pixels (text, eXIf) when the last row reads the file's end. Adam7, whose
// passes spread over every row, is decoded whole at the first row into
// room that only the passes fill, then served from it.
class PngRowSource : public RowSource {
 public:
  PngRowSource(ByteSource& input, const SizeCheck& check)
      : name_(input.name()), reader_(Context(input)) {
    ImageInfo header;
    layout_ = ReadUpToPixels(reader_, context_, name_, check, header, chunks_);
    if (!ReadMetadata(reader_, &chunks_)) Fail();
    KeepMetadata(chunks_, header);
    if (!ProfileFits(header.iccProfile, header.channels)) header.iccProfile.clear();
    const uint64_t held = layout_.interlaced ? layout_.rowBytes * static_cast<size_t>(header.height)
                          : layout_.sixteenBits ? layout_.rowBytes
                                                : 0;
    CheckMemoryBudget(name_, header.width, header.height,
                      PlaneBytes(header.width, header.height,
                                 static_cast<uint64_t>(header.channels)) +
                          held);
    info_ = header;
  }

 private:
  PngContext& Context(ByteSource& input) {
    context_.input = &input;
    context_.stream = std::make_unique<PngIdatStream>(input, kLargestChunk);
    return context_;
  }

  void DecodeRows(uint8_t* out, size_t stride, int32_t count) override {
    context_.input->cancellation().ThrowIfRequested();
    if (layout_.interlaced) {
      if (!whole_) ReadWhole();
      for (int32_t i = 0; i < count; ++i) {
        ServeRow(whole_.get() + static_cast<size_t>(nextRow() + i) * layout_.rowBytes,
                 out + static_cast<size_t>(i) * stride);
      }
    } else if (layout_.sixteenBits) {
      if (!wide_) wide_.reset(new uint8_t[layout_.rowBytes]);
      for (int32_t i = 0; i < count; ++i) {
        if (!ReadSomeRows(reader_, wide_.get(), layout_.rowBytes, 1)) Fail();
        ServeRow(wide_.get(), out + static_cast<size_t>(i) * stride);
      }
    } else if (!ReadSomeRows(reader_, out, stride, count)) {
      Fail();
    }
    if (nextRow() + count == info_.height) ReadTrailer();
  }

  void ReadWhole() {
    // Not cleared: the passes write every byte before a row is served.
    whole_.reset(new uint8_t[layout_.rowBytes * static_cast<size_t>(info_.height)]);
    std::vector<png_bytep> rows = RowPointers(whole_.get(), layout_.rowBytes, info_.height);
    if (!ReadAllRows(reader_, rows.data())) Fail();
  }

  void ServeRow(const uint8_t* row, uint8_t* out) const {
    if (layout_.sixteenBits) {
      NarrowRow(row, layout_.rowBytes / 2, out);
    } else {
      std::memcpy(out, row, layout_.rowBytes);
    }
  }

  // The chunks after the pixels join those before them.
  void ReadTrailer() {
    if (!ReadEnd(reader_) || !ReadMetadata(reader_, &chunks_)) Fail();
    ImageInfo header;
    KeepMetadata(chunks_, header);
    info_.metadata = std::move(header.metadata);
    info_.exif = std::move(header.exif);
  }

  [[noreturn]] void Fail() const { throw Corrupt(name_, context_); }

  const std::string name_;
  PngContext context_;
  PngReader reader_;
  PngLayout layout_;
  PngChunks chunks_;
  std::unique_ptr<uint8_t[]> whole_;  // Adam7: every row, as decoded
  std::unique_ptr<uint8_t[]> wide_;   // 16 bits: one row, as decoded
};

}  // namespace

PngEncoding DefaultPngEncoding(bool palette) {
  PngEncoding encoding;
  encoding.compression = 6;
  encoding.filter = palette ? PngFilter::kNone : PngFilter::kAdaptive;
  encoding.runLengthWherever = true;
  encoding.threads = UsableProcessors();
  return encoding;
}

const std::vector<std::string>& PngFilterNames() {
  static const std::vector<std::string> names = {"none", "sub", "up", "average", "paeth",
                                                 "adaptive"};
  return names;
}

bool LooksLikePng(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

std::unique_ptr<RowSource> OpenPngSource(ByteSource& input, const SizeCheck& check) {
  return std::make_unique<PngRowSource>(input, check);
}

Image DecodePng(const std::vector<uint8_t>& bytes, const std::string& name,
                const SizeCheck& check) {
  ByteSource input(bytes.data(), bytes.size(), name);
  return ReadWholeImage(*OpenPngSource(input, check));
}

std::unique_ptr<RowSink> OpenPngSink(const ImageInfo& info, bool palette, ByteSink& output,
                                     const std::string& name, const PngChoices& choices) {
  if (info.channels < 1 || info.channels > 4 || info.bitDepth != 8) {
    throw ImageError(name + ": PNG holds gray or RGB images, with or without alpha");
  }
  if (palette && info.palette.empty()) {
    throw ImageError(name + ": --palette keeps the palette of a palette PNG, and this "
                            "image has none");
  }
  return std::make_unique<PngRowSink>(info, palette, EncodingOf(choices, palette), output, name);
}

std::vector<uint8_t> EncodePng(const Image& image, const std::string& name,
                               bool palette) {
  VectorSink output;
  const std::unique_ptr<RowSink> sink = OpenPngSink(image, palette, output, name);
  WriteWholeImage(image, *sink);
  sink->Finish();
  return std::move(output.bytes);
}

}  // namespace velbrook::imageio
