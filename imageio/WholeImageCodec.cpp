// Whole images for the encoders that need them.
#include "WholeImageCodec.h"

#include <utility>

namespace velbrook::imageio {

namespace {

class GatheredRows : public RowSink {
 public:
  GatheredRows(const ImageInfo& info, ByteSink& output, WholeImageEncoder encode)
      : RowSink(info), output_(output), encode_(std::move(encode)) {
    static_cast<ImageInfo&>(image_) = info;
    // Address space for all rows, pages only as they arrive.
    image_.pixels.reserve(info.RowBytes() * static_cast<size_t>(info.height));
  }

 private:
  void EncodeRows(const uint8_t* rows, size_t stride, int32_t count) override {
    for (int32_t i = 0; i < count; ++i, rows += stride) {
      image_.pixels.insert(image_.pixels.end(), rows, rows + info_.RowBytes());
    }
  }
  void EncodeEnd() override {
    const std::vector<uint8_t> bytes = encode_(image_, output_.cancellation());
    image_.pixels = {};  // given back before the file is written
    output_.Write(bytes.data(), bytes.size());
  }
  ByteSink& output_;
  WholeImageEncoder encode_;
  Image image_;
};

}  // namespace

std::unique_ptr<RowSink> EncodeAtEnd(const ImageInfo& info, ByteSink& output,
                                     WholeImageEncoder encode) {
  return std::make_unique<GatheredRows>(info, output, std::move(encode));
}

}  // namespace velbrook::imageio
