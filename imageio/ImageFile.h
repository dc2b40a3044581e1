// Image files on disk for the command line: PNG, JPEG, WebP, TIFF, and
// binary PPM and PAM. Reading takes the format from the file's contents,
// whatever its name; writing takes it from the output's extension unless
// the user names one. The codecs themselves are PngFormat, JpegFormat,
// WebpFormat, TiffFormat and PnmFormat.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "Image.h"
#include "ImageSize.h"
#include "JpegFormat.h"
#include "OutputFile.h"
#include "RowSink.h"
#include "RowSource.h"

enum class ImageFormat { kPng, kJpeg, kPpm, kPam, kWebp, kTiff };

// "png", "jpeg" or "jpg", "ppm", "pam", "webp", "tiff" or "tif" (any
// case), as --format takes them.
std::optional<ImageFormat> ParseImageFormat(const std::string& name);

// The format an output path's extension names (.png, .jpg, .jpeg, .ppm,
// .pam, .webp, .tif, .tiff, any case), or nothing.
std::optional<ImageFormat> FormatFromExtension(const std::string& path);

// What the contents begin with, or nothing for none of the formats. The
// first kSignatureBytes tell (WebP's: "RIFF", a length, "WEBP").
std::optional<ImageFormat> FormatFromContents(const uint8_t* bytes, size_t size);
std::optional<ImageFormat> FormatFromContents(const std::vector<uint8_t>& bytes);
constexpr size_t kSignatureBytes = 12;

// "PNG", "JPEG", "PPM", "PAM", "WebP", "TIFF"
const char* FormatName(ImageFormat format);

// The format to write `path` in: the one `formatName` names (--format) when
// given, else the extension's. Throws ImageError for an unknown name or an
// extension that names none.
ImageFormat ChooseOutputFormat(const std::string& path,
                               const std::optional<std::string>& formatName);

// The reader for `input`, chosen by its first bytes before anything else
// is read, with the header read. Throws ImageError naming the input when it
// cannot be read, is empty, is none of the formats, or its codec
// refuses its header (`check` as for the codecs).
std::unique_ptr<RowSource> OpenImageSource(ByteSource& input,
                                           const SizeCheck& check = {});

// What names standard input where a file name goes.
constexpr const char* kStandardInput = "-";

// The input at `path`, "-" for standard input (called so in messages).
std::unique_ptr<ByteSource> OpenInput(const std::string& path);

// The file at `path` ("-": standard input), decoded whole, with the errors
// of OpenImageSource and of the rows.
Image ReadImageFile(const std::string& path, const SizeCheck& check = {});

struct WriteOptions {
  int quality = kDefaultJpegQuality;  // 1..100, JPEG and lossy WebP
  bool lossless = false;              // WebP
  bool palette = false;               // PNG: indexed with the input's palette
};

// The encoder of `format` for an image of `info`, writing to `output`.
// Throws ImageError (naming `path`) when the format cannot hold it.
std::unique_ptr<RowSink> OpenImageSink(ImageFormat format,
                                       const ImageInfo& info,
                                       ByteSink& output,
                                       const std::string& path,
                                       const WriteOptions& options = {});

// An image file written row by row, through OutputFile (a temporary file
// replacing `path` only on Commit, or a direct write where the kind of
// `path` needs one), opened at the encoder's first byte. Destroyed before
// Commit, it leaves a replaced `path` as it was.
class ImageFileWriter {
 public:
  ImageFileWriter(const std::string& path, ImageFormat format,
                  const ImageInfo& info, const WriteOptions& options = {});
  RowSink& rows() { return *encoder_; }
  // After the last row: what follows the pixels (Finish), then the file
  // committed (Commit finishes first when Finish was not called).
  void Finish();
  void Commit();

 private:
  bool finished_ = false;
  OutputFileSink bytes_;
  std::unique_ptr<RowSink> encoder_;
};

// The image encoded as `format`; ImageError (naming `path`) when the format
// cannot hold it.
std::vector<uint8_t> EncodeImage(const Image& image, ImageFormat format,
                                 const std::string& path,
                                 const WriteOptions& options = {});

// Encodes, then writes through a temporary file beside `path` that replaces
// it only when complete: on any failure `path` is as it was.
void WriteImageFile(const Image& image, const std::string& path,
                    ImageFormat format, const WriteOptions& options = {});
