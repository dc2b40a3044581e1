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

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

namespace {

const char* const kProfileName = "ICC profile";

// What the error and I/O callbacks share with the steps.
struct PngContext {
  char message[256] = "";
  const uint8_t* input = nullptr;  // reading: the file's bytes
  size_t inputSize = 0;
  size_t inputOffset = 0;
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

void ReadFromMemory(png_structp png, png_bytep out, size_t length) {
  PngContext& context = *static_cast<PngContext*>(png_get_io_ptr(png));
  if (length > context.inputSize - context.inputOffset) {
    png_error(png, "the file ends early");
  }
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
  bool transparency = false;
  png_bytep profile = nullptr;  // inside libpng's info, valid while it lives
  png_uint_32 profileLength = 0;
};

// The steps. Each returns false when libpng reported an error.

bool ReadHeader(PngReader& reader, PngHeader* header) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  png_read_info(reader.png, reader.info);
  png_get_IHDR(reader.png, reader.info, &header->width, &header->height,
               &header->bitDepth, &header->colorType, nullptr, nullptr,
               nullptr);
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

// Sets the expansions to 8-bit RGB; `rowBytes` is what a decoded row takes.
bool PrepareRgb(PngReader& reader, int colorType, size_t* rowBytes) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(reader.png);
  if (colorType == PNG_COLOR_TYPE_GRAY) {
    png_set_expand_gray_1_2_4_to_8(reader.png);
    png_set_gray_to_rgb(reader.png);
  }
  png_set_interlace_handling(reader.png);
  png_read_update_info(reader.png, reader.info);
  *rowBytes = png_get_rowbytes(reader.png, reader.info);
  return true;
}

bool ReadRows(PngReader& reader, png_bytepp rows) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  png_read_image(reader.png, rows);
  png_read_end(reader.png, nullptr);
  return true;
}

bool WriteAll(PngWriter& writer, const Image& image, png_bytepp rows) {
  if (setjmp(png_jmpbuf(writer.png))) return false;
  // A profile libpng finds malformed is dropped with a warning rather than
  // failing the whole write: the pixels are still right.
  png_set_benign_errors(writer.png, 1);
  png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!image.iccProfile.empty()) {
    png_set_iCCP(writer.png, writer.info, kProfileName,
                 PNG_COMPRESSION_TYPE_BASE, image.iccProfile.data(),
                 static_cast<png_uint_32>(image.iccProfile.size()));
  }
  png_write_info(writer.png, writer.info);
  png_write_image(writer.png, rows);
  png_write_end(writer.png, nullptr);
  return true;
}

ImageError Corrupt(const std::string& name, const PngContext& context) {
  return ImageError(name + ": corrupt or truncated PNG file (" +
                    context.message + ")", ImageProblem::kDamaged);
}

void RefuseUnsupported(const std::string& name, const PngHeader& header) {
  if ((header.colorType & PNG_COLOR_MASK_ALPHA) != 0 || header.transparency) {
    throw ImageError(name +
                     ": the image has an alpha channel (transparency); the "
                     "filter works on RGB without alpha, flatten it first");
  }
  if (header.bitDepth == 16) {
    throw ImageError(name +
                     ": the image has 16 bits per sample; the filter works on "
                     "8 bits, convert it first");
  }
}

// Row addresses into a contiguous pixel buffer, for libpng's image calls.
std::vector<png_bytep> RowPointers(uint8_t* pixels, size_t rowBytes,
                                   int32_t height) {
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = pixels + y * rowBytes;
  return rows;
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
  RefuseUnsupported(name, header);
  CheckDeclaredSize(name, header.width, header.height, check);

  Image image;
  image.width = static_cast<int32_t>(header.width);
  image.height = static_cast<int32_t>(header.height);
  image.channels = 3;
  image.iccProfile.assign(header.profile,
                          header.profile + header.profileLength);
  if (!DescribesRgb(image.iccProfile)) image.iccProfile.clear();

  size_t rowBytes = 0;
  if (!PrepareRgb(reader, header.colorType, &rowBytes)) {
    throw Corrupt(name, context);
  }
  if (rowBytes != static_cast<size_t>(image.width) * 3) {
    throw ImageError(name + ": unsupported PNG pixel layout");
  }
  image.pixels.resize(rowBytes * static_cast<size_t>(image.height));
  std::vector<png_bytep> rows =
      RowPointers(image.pixels.data(), rowBytes, image.height);
  if (!ReadRows(reader, rows.data())) throw Corrupt(name, context);
  return image;
}

std::vector<uint8_t> EncodePng(const Image& image, const std::string& name) {
  if (image.channels != 3) {
    throw ImageError(name + ": PNG output holds RGB images only; write a .pam "
                            "file for an image with alpha");
  }
  std::vector<uint8_t> encoded;
  PngContext context;
  context.output = &encoded;
  PngWriter writer(context);
  // libpng writes from the rows without changing them.
  uint8_t* pixels = const_cast<uint8_t*>(image.pixels.data());
  std::vector<png_bytep> rows = RowPointers(
      pixels, static_cast<size_t>(image.width) * 3, image.height);
  if (!WriteAll(writer, image, rows.data())) {
    InterruptWatch::ThrowIfRequested();
    throw ImageError(name + ": cannot encode PNG (" +
                     std::string(context.message) + ")");
  }
  return encoded;
}
