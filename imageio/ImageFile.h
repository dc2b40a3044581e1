// Image files on disk for the command line and the Python module, in the
// formats of the table (ImageFormat.h). Reading takes the format from the
// file's contents, whatever its name; writing takes it from the output's
// extension unless the user names one. Whatever a codec or the library
// under it throws reaches the caller as an ImageError naming the file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "Image.h"
#include "ImageFormat.h"
#include "ImageSize.h"
#include "OutputFile.h"
#include "RowSink.h"
#include "RowSource.h"

namespace velbrook::imageio {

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
// Its reads heed `cancellation`.
std::unique_ptr<ByteSource> OpenInput(const std::string& path,
                                      const Cancellation& cancellation = Cancellation::Never());

// Whether reads and writes of the file at `path` never wait on another
// process: a regular file, or (for an output) one not yet there, which is
// made as one. Pipes, terminals and standard input or output are read and
// written only on the thread that a signal interrupts.
bool NeverWaits(const std::string& path);

// The file at `path` ("-": standard input), decoded whole, with the errors
// of OpenImageSource and of the rows.
Image ReadImageFile(const std::string& path, const SizeCheck& check = {});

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
  // The encoder and the file stop at their next write once `cancellation`
  // is requested.
  ImageFileWriter(const std::string& path, ImageFormat format,
                  const ImageInfo& info, const WriteOptions& options = {},
                  const Cancellation& cancellation = Cancellation::Never());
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
// cannot hold it, Interrupted once `cancellation` is requested.
std::vector<uint8_t> EncodeImage(const Image& image, ImageFormat format,
                                 const std::string& path,
                                 const WriteOptions& options = {},
                                 const Cancellation& cancellation = Cancellation::Never());

// Encodes, then writes through a temporary file beside `path` that replaces
// it only when complete: on any failure `path` is as it was.
void WriteImageFile(const Image& image, const std::string& path,
                    ImageFormat format, const WriteOptions& options = {});

}  // namespace velbrook::imageio
