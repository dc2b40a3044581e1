// Choosing the codec for an image file, and moving its bytes.
#include "ImageFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "MetadataEdit.h"
#include "OutputFile.h"
#include "PngFormat.h"
#include "PnmFormat.h"
#include "TiffFormat.h"
#include "WebpFormat.h"

namespace {

std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return text;
}

// PNG and JPEG are decoded from the file's bytes held whole; TIFF (whose
// directories may lie anywhere) and WebP are decoded whole too.
std::vector<uint8_t> ReadAllBytes(ByteSource& input) {
  std::vector<uint8_t> bytes;
  if (input.size()) bytes.reserve(static_cast<size_t>(*input.size()));
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = input.Read(chunk, sizeof chunk)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

// A whole decoded image served as rows.
class DecodedRows : public RowSource {
 public:
  explicit DecodedRows(Image image) : image_(std::move(image)), rows_(ImageRows(image_)) {
    info_ = rows_->info();
  }

 private:
  void DecodeRows(uint8_t* out, size_t stride, int32_t count) override {
    rows_->ReadRows(out, stride, count);
  }
  Image image_;
  std::unique_ptr<RowSource> rows_;
};

// Collects rows, then encodes the whole image.
class EncodeAtEnd : public RowSink {
 public:
  EncodeAtEnd(const ImageInfo& info, ImageFormat format, ByteSink& output, std::string path,
              WriteOptions options)
      : RowSink(info), format_(format), output_(output), path_(std::move(path)), options_(options) {
    image_.width = info.width;
    image_.height = info.height;
    image_.channels = info.channels;
    CopyDescription(info, image_);
  }

 private:
  void EncodeRows(const uint8_t* rows, size_t stride, int32_t count) override {
    for (int32_t i = 0; i < count; ++i, rows += stride) {
      image_.pixels.insert(image_.pixels.end(), rows, rows + info_.RowBytes());
    }
  }
  void EncodeEnd() override {
    const std::vector<uint8_t> bytes = Encode();
    output_.Write(bytes.data(), bytes.size());
  }
  std::vector<uint8_t> Encode() const {
    switch (format_) {
      case ImageFormat::kWebp:
        return EncodeWebp(image_, WebpOptions{options_.quality, options_.lossless}, path_);
      case ImageFormat::kTiff: return EncodeTiff(image_, path_);
      default: return EncodeJpeg(image_, options_.quality, path_);
    }
  }
  ImageFormat format_;
  ByteSink& output_;
  std::string path_;
  WriteOptions options_;
  Image image_;
};

// The boundary between the codecs (and the libraries under them) and their
// callers: a codec's rows with whatever escapes them re-told as damage to
// the named file.
class GuardedRows : public RowSource {
 public:
  GuardedRows(std::unique_ptr<RowSource> codec, std::string name, ImageFormat format)
      : codec_(std::move(codec)), name_(std::move(name)), format_(format) {
    info_ = codec_->info();
  }

 private:
  void DecodeRows(uint8_t* out, size_t stride, int32_t count) override {
    GuardLibraryCall(ImageProblem::kDamaged, name_, FormatName(format_),
                     "its image data cannot be decoded",
                     [&] { codec_->ReadRows(out, stride, count); });
  }
  std::unique_ptr<RowSource> codec_;
  std::string name_;
  ImageFormat format_;
};

// The same for an encoder: what escapes it is a failed output.
class GuardedEncoder : public RowSink {
 public:
  GuardedEncoder(std::unique_ptr<RowSink> codec, std::string name, ImageFormat format,
                 const ImageInfo& info)
      : RowSink(info), codec_(std::move(codec)), name_(std::move(name)), format_(format) {}

 private:
  void EncodeRows(const uint8_t* rows, size_t stride, int32_t count) override {
    Guard([&] { codec_->WriteRows(rows, stride, count); });
  }
  void EncodeEnd() override {
    Guard([&] { codec_->Finish(); });
  }
  template <typename Call>
  void Guard(Call&& call) {
    GuardLibraryCall(ImageProblem::kOutput, name_, FormatName(format_), "the encoder failed",
                     call);
  }
  std::unique_ptr<RowSink> codec_;
  std::string name_;
  ImageFormat format_;
};

std::unique_ptr<RowSource> OpenCodecSource(ImageFormat format, ByteSource& input,
                                           const SizeCheck& check) {
  switch (format) {
    case ImageFormat::kPng: {
      std::vector<uint8_t> bytes = ReadAllBytes(input);
      if (PngStreamsRows(bytes)) return OpenPngSource(std::move(bytes), input.name(), check);
      return std::make_unique<DecodedRows>(DecodePng(bytes, input.name(), check));
    }
    case ImageFormat::kJpeg:
      return OpenJpegSource(ReadAllBytes(input), input.name(), check);
    case ImageFormat::kWebp:
      return std::make_unique<DecodedRows>(DecodeWebp(ReadAllBytes(input), input.name(), check));
    case ImageFormat::kTiff:
      return std::make_unique<DecodedRows>(DecodeTiff(ReadAllBytes(input), input.name(), check));
    case ImageFormat::kPpm:
    case ImageFormat::kPam: return OpenPnmSource(input, check);
  }
  throw ImageError(input.name() + ": unknown image format");
}

std::unique_ptr<RowSink> OpenCodecSink(ImageFormat format, const ImageInfo& info,
                                       ByteSink& output, const std::string& path,
                                       const WriteOptions& options) {
  std::unique_ptr<RowSink> codec =
      GuardLibraryCall(ImageProblem::kOutput, path, FormatName(format), "the encoder failed",
                       [&] { return OpenCodecSink(format, info, output, path, options); });
  return std::make_unique<GuardedEncoder>(std::move(codec), path, format, info);
}

}  // namespace

std::optional<ImageFormat> ParseImageFormat(const std::string& name) {
  const std::string lower = Lowercase(name);
  if (lower == "png") return ImageFormat::kPng;
  if (lower == "jpeg" || lower == "jpg") return ImageFormat::kJpeg;
  if (lower == "ppm") return ImageFormat::kPpm;
  if (lower == "pam") return ImageFormat::kPam;
  if (lower == "webp") return ImageFormat::kWebp;
  if (lower == "tiff" || lower == "tif") return ImageFormat::kTiff;
  return std::nullopt;
}

std::optional<ImageFormat> FormatFromExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return std::nullopt;
  }
  return ParseImageFormat(path.substr(dot + 1));
}

std::optional<ImageFormat> FormatFromContents(const uint8_t* bytes, size_t size) {
  const std::vector<uint8_t> start(bytes, bytes + std::min(size, kSignatureBytes));
  if (LooksLikePng(start)) return ImageFormat::kPng;
  if (LooksLikeJpeg(start)) return ImageFormat::kJpeg;
  if (LooksLikeTiff(start)) return ImageFormat::kTiff;
  if (LooksLikeWebp(start)) return ImageFormat::kWebp;
  if (start.size() >= 2 && start[0] == 'P' && start[1] == '6') {
    return ImageFormat::kPpm;
  }
  if (start.size() >= 2 && start[0] == 'P' && start[1] == '7') {
    return ImageFormat::kPam;
  }
  return std::nullopt;
}

std::optional<ImageFormat> FormatFromContents(const std::vector<uint8_t>& bytes) {
  return FormatFromContents(bytes.data(), bytes.size());
}

const char* FormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::kPng: return "PNG";
    case ImageFormat::kJpeg: return "JPEG";
    case ImageFormat::kPpm: return "PPM";
    case ImageFormat::kPam: return "PAM";
    case ImageFormat::kWebp: return "WebP";
    case ImageFormat::kTiff: return "TIFF";
  }
  return "?";
}

ImageFormat ChooseOutputFormat(const std::string& path,
                               const std::optional<std::string>& formatName) {
  if (formatName) {
    if (const auto format = ParseImageFormat(*formatName)) return *format;
    throw ImageError("unknown format '" + formatName->substr(0, 40) +
                     "'; use png, jpeg, webp, tiff, ppm or pam");
  }
  if (const auto format = FormatFromExtension(path)) return *format;
  throw ImageError(path +
                   ": cannot tell the output format from the name; end it "
                   "in .png, .jpg, .webp, .tif, .ppm or .pam, or give --format");
}

std::unique_ptr<RowSource> OpenImageSource(ByteSource& input, const SizeCheck& check) {
  const uint8_t* start = nullptr;
  const size_t got = input.Peek(&start, kSignatureBytes);
  if (got == 0) throw ImageError(input.name() + ": the file is empty", ImageProblem::kDamaged);
  const std::optional<ImageFormat> format = FormatFromContents(start, got);
  if (!format) {
    throw ImageError(input.name() + ": not a PNG, JPEG, WebP, TIFF, PPM or PAM image file",
                     ImageProblem::kUnsupported);
  }
  const std::string& name = input.name();
  const char* formatName = FormatName(*format);
  std::unique_ptr<RowSource> codec =
      GuardLibraryCall(ImageProblem::kDamaged, name, formatName, "its header cannot be read",
                       [&] { return OpenCodecSource(*format, input, check); });
  if (!OrientationReadable(codec->info().exif)) {
    throw FileError(ImageProblem::kDamaged, name, formatName,
                    "its Exif Orientation tag holds no value");
  }
  return std::make_unique<GuardedRows>(std::move(codec), name, *format);
}

std::unique_ptr<ByteSource> OpenInput(const std::string& path) {
  if (path == kStandardInput) return ByteSource::OpenDescriptor(0, "standard input");
  return ByteSource::OpenFile(path);
}

Image ReadImageFile(const std::string& path, const SizeCheck& check) {
  const std::unique_ptr<ByteSource> input = OpenInput(path);
  return ReadWholeImage(*OpenImageSource(*input, check));
}

std::unique_ptr<RowSink> OpenImageSink(ImageFormat format, const ImageInfo& info,
                                       ByteSink& output, const std::string& path,
                                       const WriteOptions& options) {
  switch (format) {
    case ImageFormat::kJpeg: return OpenJpegSink(info, options.quality, output, path);
    case ImageFormat::kPng: return OpenPngSink(info, options.palette, output, path);
    case ImageFormat::kWebp:
    case ImageFormat::kTiff:
      return std::make_unique<EncodeAtEnd>(info, format, output, path, options);
    case ImageFormat::kPpm: return OpenPnmSink(info, PnmKind::kPpm, output, path);
    case ImageFormat::kPam: return OpenPnmSink(info, PnmKind::kPam, output, path);
  }
  throw ImageError(path + ": unknown image format");
}

std::vector<uint8_t> EncodeImage(const Image& image, ImageFormat format,
                                 const std::string& path,
                                 const WriteOptions& options) {
  VectorSink output;
  const std::unique_ptr<RowSink> sink = OpenImageSink(format, InfoOf(image), output, path, options);
  WriteWholeImage(image, *sink);
  sink->Finish();
  return std::move(output.bytes);
}

ImageFileWriter::ImageFileWriter(const std::string& path, ImageFormat format,
                                 const ImageInfo& info, const WriteOptions& options)
    : bytes_(path), encoder_(OpenImageSink(format, info, bytes_, path, options)) {}

void ImageFileWriter::Finish() {
  if (!finished_) encoder_->Finish();
  finished_ = true;
}

void ImageFileWriter::Commit() {
  Finish();
  bytes_.Commit();
}

void WriteImageFile(const Image& image, const std::string& path,
                    ImageFormat format, const WriteOptions& options) {
  ImageFileWriter writer(path, format, InfoOf(image), options);
  WriteWholeImage(image, writer.rows());
  writer.Commit();
}
