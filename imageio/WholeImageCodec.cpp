// Whole files and whole images for the codecs that need them.
#include "WholeImageCodec.h"

#include <utility>

namespace {

class HeldRows : public RowSource {
 public:
  explicit HeldRows(Image image) : image_(std::move(image)), rows_(ImageRows(image_)) {
    info_ = rows_->info();
  }

 private:
  void DecodeRows(uint8_t* out, size_t stride, int32_t count) override {
    rows_->ReadRows(out, stride, count);
  }
  Image image_;
  std::unique_ptr<RowSource> rows_;
};

class GatheredRows : public RowSink {
 public:
  GatheredRows(const ImageInfo& info, ByteSink& output, WholeImageEncoder encode)
      : RowSink(info), output_(output), encode_(std::move(encode)) {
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
    const std::vector<uint8_t> bytes = encode_(image_);
    output_.Write(bytes.data(), bytes.size());
  }
  ByteSink& output_;
  WholeImageEncoder encode_;
  Image image_;
};

}  // namespace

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

std::unique_ptr<RowSource> DecodedRows(Image image) {
  return std::make_unique<HeldRows>(std::move(image));
}

std::unique_ptr<RowSink> EncodeAtEnd(const ImageInfo& info, ByteSink& output,
                                     WholeImageEncoder encode) {
  return std::make_unique<GatheredRows>(info, output, std::move(encode));
}
