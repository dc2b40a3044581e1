// Choosing the codec for an image file from the format table, and the
// guard around every codec.
#include "ImageFile.h"

#include <cctype>
#include <filesystem>
#include <memory>

#include "MetadataEdit.h"
#include "OutputFile.h"

namespace velbrook::imageio {

namespace {

// Vector images are told by their first bytes only to say why they are not
// read: resizing them is rasterising, not resampling. A PDF begins "%PDF-";
// an SVG file is XML whose first element is <svg (after an XML declaration,
// comments or a doctype, within the first bytes the source can show).
const char* VectorFormat(const uint8_t* start, size_t size) {
  // Built with an explicit size, so a zero byte in binary input does not cut the text short.
  const std::string text(reinterpret_cast<const char*>(start), size);
  if (text.rfind("%PDF-", 0) == 0) return "PDF";
  // The three bytes of a UTF-8 byte order mark are skipped like white space, as a set of
  // characters rather than a sequence.
  const size_t first = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  // The npos test has to come first, since it guards the index: input of nothing but white space
  // ends here.
  if (first == std::string::npos || text[first] != '<') return nullptr;
  if (text.compare(first, 4, "<svg") == 0) return "SVG";
  // An XML declaration can open any XML document, so "<svg" must also turn up somewhere in the
  // bytes at hand.
  if (text.compare(first, 5, "<?xml") == 0 && text.find("<svg") != std::string::npos) return "SVG";
  return nullptr;
}

// The Netpbm kinds other than binary PPM and PAM, told by their magic
// number and the whitespace after it, only to say that they are not read.
const char* OtherNetpbmKind(const uint8_t* start, size_t size) {
  // The size test protects the three reads after it. White space is required in third place, so
  // text such as "P1x" is not taken for Netpbm.
  if (size < 3 || start[0] != 'P' || std::isspace(start[2]) == 0) return nullptr;
  switch (start[1]) {
    case '1': return "P1, plain PBM";
    case '2': return "P2, plain PGM";
    case '3': return "P3, plain PPM";
    case '4': return "P4, binary PBM";
    case '5': return "P5, binary PGM";
    default: return nullptr;
  }
}

// The boundary between the codecs (and the libraries under them) and their
// callers: a codec's rows with whatever escapes them re-told as damage to
// the named file.
class GuardedRows : public RowSource {
 public:
  // Owns the codec and keeps its own copy of the name for messages given while rows are read.
  GuardedRows(std::unique_ptr<RowSource> codec, std::string name, ImageFormat format)
      : codec_(std::move(codec)), name_(std::move(name)), format_(format) {
    // Asks codec_, not the parameter, which has been moved from by now.
    info_ = codec_->info();
  }

 private:
  // An ImageError from the codec passes unchanged; anything else becomes kDamaged, or kOutOfMemory
  // for bad_alloc. The info is taken again with the last batch: at height 100 in batches of 64,
  // the first gives 0 + 64 and leaves it, the second 64 + 36 = 100 and refreshes it.
  void DecodeRows(uint8_t* out, size_t stride, int32_t count) override {
    GuardLibraryCall(ImageProblem::kDamaged, name_, FormatName(format_),
                     "its image data cannot be decoded",
                     [&] { codec_->ReadRows(out, stride, count); });
    // With what the file keeps after its pixels.
    if (nextRow() + count == info_.height) info_ = codec_->info();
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
  // Guarded like the rows, because an encoder may do its real work only here: the HEIF sink
  // gathers rows and encodes them at the end.
  void EncodeEnd() override {
    Guard([&] { codec_->Finish(); });
  }
  // An ImageError keeps its own kind and type, so an Interrupted still carries its signal through.
  template <typename Call>
  void Guard(Call&& call) {
    GuardLibraryCall(ImageProblem::kOutput, name_, FormatName(format_), "the encoder failed",
                     call);
  }
  std::unique_ptr<RowSink> codec_;
  std::string name_;
  ImageFormat format_;
};

}  // namespace

// A format given by name wins over the path's extension, and an unknown name is an error rather
// than a reason to fall back on the path.
ImageFormat ChooseOutputFormat(const std::string& path,
                               const std::optional<std::string>& formatName) {
  if (formatName) {
    if (const auto format = ParseImageFormat(*formatName)) return *format;
    // At most 40 characters of the name are quoted, which keeps the message short.
    throw ImageError("unknown format '" + formatName->substr(0, 40) + "'; use " +
                     FormatKeywordList());
  }
  if (const auto format = FormatFromExtension(path)) return *format;
  throw ImageError(path + ": cannot tell the output format from the name; end it in " +
                   FormatExtensionList() + ", or give --format");
}

// Recognises the format by content alone, never by the name, then opens its codec and wraps it in
// GuardedRows.
std::unique_ptr<RowSource> OpenImageSource(ByteSource& input, const SizeCheck& check) {
  const uint8_t* start = nullptr;
  const size_t got = input.Peek(&start, kSignatureBytes);
  if (got == 0) throw ImageError(input.name() + ": the file is empty", ImageProblem::kDamaged);
  const std::optional<ImageFormat> format = FormatFromContents(start, got);
  if (!format) {
    // Only unrecognised input is peeked at again, up to kPeekBytes, since "<svg" may stand well
    // after the start. What is found here only picks the message: every path in this block throws.
    const uint8_t* more = nullptr;
    const size_t seen = input.Peek(&more, ByteSource::kPeekBytes);
    if (const char* vector = VectorFormat(more, seen)) {
      throw ImageError(input.name() + ": " + vector + " is a vector format, which velbrook does not "
                           "read: resizing it is rasterising, not resampling; render it at the "
                           "size you want with a vector tool instead",
                       ImageProblem::kUnsupported);
    }
    if (const char* kind = OtherNetpbmKind(more, seen)) {
      throw ImageError(input.name() + ": unsupported Netpbm file (" + kind +
                           "; only binary PPM, P6, and PAM, P7, are read)",
                       ImageProblem::kUnsupported);
    }
    throw ImageError(input.name() + ": not a " + FormatNameList() + " image file",
                     ImageProblem::kUnsupported);
  }
  const FormatRecord& record = FormatOf(*format);
  const std::string& name = input.name();
  // Opening runs before GuardedRows exists, so it needs a guard of its own.
  std::unique_ptr<RowSource> codec =
      GuardLibraryCall(ImageProblem::kDamaged, name, record.name, "its header cannot be read",
                       [&] { return record.openReader(input, check); });
  // Checked here once for all formats, before any row is decoded.
  if (!OrientationReadable(codec->info().exif)) {
    throw FileError(ImageProblem::kDamaged, name, record.name,
                    "its Exif Orientation tag holds no value");
  }
  return std::make_unique<GuardedRows>(std::move(codec), name, *format);
}

std::unique_ptr<ByteSource> OpenInput(const std::string& path,
                                      const Cancellation& cancellation) {
  if (path == kStandardInput) return ByteSource::OpenDescriptor(0, "standard input", cancellation);
  return ByteSource::OpenFile(path, cancellation);
}

// True for a regular file and for a missing one, where opening fails at once. Pipes, devices and
// folders give false, as does a path whose status cannot be read: the error_code overload reports
// that without throwing.
bool NeverWaits(const std::string& path) {
  if (path == kStandardInput) return false;
  std::error_code error;
  const std::filesystem::file_type type = std::filesystem::status(path, error).type();
  return type == std::filesystem::file_type::regular ||
         type == std::filesystem::file_type::not_found;
}

// `input` is a local of its own so that it outlives the row source reading from it.
Image ReadImageFile(const std::string& path, const SizeCheck& check) {
  const std::unique_ptr<ByteSource> input = OpenInput(path);
  return ReadWholeImage(*OpenImageSource(*input, check));
}

// Both refusals come before the writer is opened, so nothing has been encoded when they are
// thrown.
std::unique_ptr<RowSink> OpenImageSink(ImageFormat format, const ImageInfo& info,
                                       ByteSink& output, const std::string& path,
                                       const WriteOptions& options) {
  const FormatRecord& record = FormatOf(format);
  // A null openWriter marks a format that is only read.
  if (record.openWriter == nullptr) {
    throw ImageError(path + ": velbrook reads " + record.name + " but does not write it; write " +
                     FormatExtensionList());
  }
  // Two channels are gray with alpha, four are RGBA; 1 and 3 pass whatever the format holds.
  if (!record.holds.alpha && (info.channels == 2 || info.channels == 4)) {
    throw ImageError(path + ": " + record.name +
                     " holds no alpha; give --background COLOR to flatten the image, or write " +
                     FormatNamesHolding(&FormatHolds::alpha));
  }
  std::unique_ptr<RowSink> codec =
      GuardLibraryCall(ImageProblem::kOutput, path, record.name, "the encoder failed",
                       [&] { return record.openWriter(info, output, path, options); });
  return std::make_unique<GuardedEncoder>(std::move(codec), path, format, info);
}

std::vector<uint8_t> EncodeImage(const Image& image, ImageFormat format,
                                 const std::string& path,
                                 const WriteOptions& options,
                                 const Cancellation& cancellation) {
  VectorSink output(cancellation);
  const std::unique_ptr<RowSink> sink = OpenImageSink(format, image, output, path, options);
  WriteWholeImage(image, *sink);
  // Has to precede taking the bytes, as an encoder may hold back output until it is finished.
  sink->Finish();
  // The move is spelled out because a member of a local is not moved from implicitly on return.
  return std::move(output.bytes);
}

// The encoder writes to bytes_, so bytes_ must be constructed first; members are initialised in
// the order the class declares them, not the order listed here.
ImageFileWriter::ImageFileWriter(const std::string& path, ImageFormat format,
                                 const ImageInfo& info, const WriteOptions& options,
                                 const Cancellation& cancellation)
    : bytes_(path, cancellation), encoder_(OpenImageSink(format, info, bytes_, path, options)) {}

// May be called again, as Commit does after a caller's own Finish. The flag is set only once the
// encoder has returned, so a Finish that threw does not count as done.
void ImageFileWriter::Finish() {
  if (!finished_) encoder_->Finish();
  finished_ = true;
}

// If Finish throws, bytes_ is not committed.
void ImageFileWriter::Commit() {
  Finish();
  bytes_.Commit();
}

// The commit comes last: a failure while opening, writing rows or finishing leaves by exception
// before it.
void WriteImageFile(const Image& image, const std::string& path,
                    ImageFormat format, const WriteOptions& options) {
  ImageFileWriter writer(path, format, image, options);
  WriteWholeImage(image, writer.rows());
  writer.Commit();
}

}  // namespace velbrook::imageio
