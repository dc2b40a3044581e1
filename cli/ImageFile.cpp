// Choosing the codec for an image file, and moving its bytes.
#include "ImageFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "OutputFile.h"
#include "PngFormat.h"
#include "PnmFormat.h"

namespace {

std::string Lowercase(std::string text) {
  // The parameter is unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char holding a non-ASCII byte can be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return text;
}

// Lets unique_ptr close the file on every way out of ReadFileBytes, exceptions included.
// unique_ptr skips its deleter when it holds null, so fclose never gets a null pointer from a
// failed open.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

ImageError CannotRead(const std::string& path, int error) {
  return ImageError(path + ": cannot read the file (" + std::strerror(error) +
                    ")");
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw CannotRead(path, errno);
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t got = 0;
  // fread returns 0 both at the end of the file and on an error, so the loop stops the same way
  // for either and ferror tells them apart afterwards. A 150000-byte file arrives as 65536, 65536
  // and 18928 bytes.
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  // A folder opens but does not read; the error says so.
  if (std::ferror(file.get())) throw CannotRead(path, errno);
  return bytes;
}

}  // namespace

// Matches the whole word, without a dot. FormatFromExtension passes its extension through here
// too, so a name added here becomes valid both for --format and as an extension.
std::optional<ImageFormat> ParseImageFormat(const std::string& name) {
  const std::string lower = Lowercase(name);
  if (lower == "png") return ImageFormat::kPng;
  if (lower == "jpeg" || lower == "jpg") return ImageFormat::kJpeg;
  if (lower == "ppm") return ImageFormat::kPpm;
  if (lower == "pam") return ImageFormat::kPam;
  return std::nullopt;
}

std::optional<ImageFormat> FormatFromExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of("/\\");
  // A dot before the last separator belongs to a folder: "out.d/photo" has its dot at 3 and its
  // slash at 5, so it has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return std::nullopt;
  }
  // Only the text after the last dot counts: "photo.jpg.PNG" gives "PNG", and "photo." gives an
  // empty name that matches no format.
  return ParseImageFormat(path.substr(dot + 1));
}

std::optional<ImageFormat> FormatFromContents(const std::vector<uint8_t>& bytes) {
  if (LooksLikePng(bytes)) return ImageFormat::kPng;
  if (LooksLikeJpeg(bytes)) return ImageFormat::kJpeg;
  // The size test comes first so that a one-byte file is not read past its end.
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == '6') {
    return ImageFormat::kPpm;
  }
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == '7') {
    return ImageFormat::kPam;
  }
  return std::nullopt;
}

const char* FormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::kPng: return "PNG";
    case ImageFormat::kJpeg: return "JPEG";
    case ImageFormat::kPpm: return "PPM";
    case ImageFormat::kPam: return "PAM";
  }
  return "?";
}

ImageFormat ChooseOutputFormat(const std::string& path,
                               const std::optional<std::string>& formatName) {
  // A given name decides alone: an unknown one throws even when the extension would have named a
  // format.
  if (formatName) {
    if (const auto format = ParseImageFormat(*formatName)) return *format;
    throw ImageError("unknown format '" + formatName->substr(0, 40) +
                     "'; use png, jpeg, ppm or pam");
  }
  if (const auto format = FormatFromExtension(path)) return *format;
  throw ImageError(path +
                   ": cannot tell the output format from the name; end it "
                   "in .png, .jpg, .ppm or .pam, or give --format");
}

Image ReadImageFile(const std::string& path, const SizeCheck& check) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  // Tested before the format, since an empty file would otherwise be reported as not being an
  // image.
  if (bytes.empty()) throw ImageError(path + ": the file is empty");
  const std::optional<ImageFormat> format = FormatFromContents(bytes);
  if (!format) {
    throw ImageError(path + ": not a PNG, JPEG, PPM or PAM image file");
  }
  // `check` goes along to the decoder because the declared size is known only once the header has
  // been parsed.
  switch (*format) {
    case ImageFormat::kPng: return DecodePng(bytes, path, check);
    case ImageFormat::kJpeg: return DecodeJpeg(bytes, path, check);
    case ImageFormat::kPpm:
    case ImageFormat::kPam: return DecodePnm(bytes, path, check);
  }
  throw ImageError(path + ": unknown image format");
}

// `path` serves only the error messages here; nothing is written.
std::vector<uint8_t> EncodeImage(const Image& image, ImageFormat format,
                                 const std::string& path,
                                 const WriteOptions& options) {
  switch (format) {
    case ImageFormat::kPng: return EncodePng(image, path);
    case ImageFormat::kJpeg:
      return EncodeJpeg(image, options.jpegQuality, path);
    case ImageFormat::kPpm: return EncodePnm(image, PnmKind::kPpm, path);
    case ImageFormat::kPam: return EncodePnm(image, PnmKind::kPam, path);
  }
  throw ImageError(path + ": unknown image format");
}

void WriteImageFile(const Image& image, const std::string& path,
                    ImageFormat format, const WriteOptions& options) {
  // The argument is encoded in full before WriteOutputFile starts, so an image the format cannot
  // hold throws before a temporary file exists.
  WriteOutputFile(path, EncodeImage(image, format, path, options));
}
