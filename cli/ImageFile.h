// Image files on disk for the command line: PNG, JPEG, and binary PPM and
// PAM. Reading takes the format from the file's contents, whatever its
// name; writing takes it from the output's extension unless the user names
// one. The codecs themselves are PngFormat, JpegFormat and PnmFormat.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Image.h"
#include "ImageSize.h"
#include "JpegFormat.h"

enum class ImageFormat { kPng, kJpeg, kPpm, kPam };

// "png", "jpeg" or "jpg", "ppm", "pam" (any case), as --format takes them.
std::optional<ImageFormat> ParseImageFormat(const std::string& name);

// The format an output path's extension names (.png, .jpg, .jpeg, .ppm,
// .pam, any case), or nothing.
std::optional<ImageFormat> FormatFromExtension(const std::string& path);

// What the contents begin with, or nothing for none of the four.
std::optional<ImageFormat> FormatFromContents(const std::vector<uint8_t>& bytes);

const char* FormatName(ImageFormat format);  // "PNG", "JPEG", "PPM", "PAM"

// The format to write `path` in: the one `formatName` names (--format) when
// given, else the extension's. Throws ImageError for an unknown name or an
// extension that names none.
ImageFormat ChooseOutputFormat(const std::string& path,
                               const std::optional<std::string>& formatName);

// The file at `path`, decoded. Throws ImageError naming the file when it
// cannot be read, is empty, is none of the four formats, or its codec
// refuses it (`check` as for the codecs).
Image ReadImageFile(const std::string& path, const SizeCheck& check = {});

struct WriteOptions {
  int jpegQuality = kDefaultJpegQuality;  // 1..100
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
