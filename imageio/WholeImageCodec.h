// What the formats whose codecs take the whole file or the whole image
// share: the input's bytes read whole, a decoded image served as rows, and
// rows collected for an encoder that takes the whole image.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ByteSource.h"
#include "RowSink.h"
#include "RowSource.h"

// Every byte of `input` from where it is.
std::vector<uint8_t> ReadAllBytes(ByteSource& input);

// `image`'s rows, the image held by the source.
std::unique_ptr<RowSource> DecodedRows(Image image);

// Rows gathered into an image of `info`, encoded by `encode` after the last
// and written to `output` whole.
using WholeImageEncoder = std::function<std::vector<uint8_t>(const Image& image)>;
std::unique_ptr<RowSink> EncodeAtEnd(const ImageInfo& info, ByteSink& output,
                                     WholeImageEncoder encode);
