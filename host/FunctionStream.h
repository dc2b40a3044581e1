// A pixel stream whose rows come from a function of the caller's (the first
// step's input, from a decoder) or go to one (the second step's bands, to
// an encoder): what the command line and the Python module stream through
// our host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>

#include "PixelStream.h"

namespace velbrook::host {

class FunctionStream : public PixelStream {
 public:
  // `count` rows at `to` (from `from`), `stride` bytes apart, the next ones
  // in order.
  using Reader = std::function<void(uint8_t* to, size_t stride, int32_t count)>;
  using Writer = std::function<void(const uint8_t* from, size_t stride, int32_t count)>;

  // `aside`: as CallableAside answers.
  static FunctionStream Reading(int32_t width, int32_t height, Reader reader, bool aside) {
    return FunctionStream(width, height, std::move(reader), nullptr, aside);
  }
  static FunctionStream Writing(int32_t width, int32_t height, Writer writer, bool aside) {
    return FunctionStream(width, height, nullptr, std::move(writer), aside);
  }

  bool CallableAside() const override { return aside_; }
  int32_t width() const override { return width_; }
  int32_t height() const override { return height_; }
  void ReadRows(int32_t, int32_t count, uint8_t* to, size_t stride) override {
    if (!reader_) throw std::logic_error("the second step asked for input");
    reader_(to, stride, count);
  }
  void WriteRows(int32_t, int32_t count, const uint8_t* from, size_t stride) override {
    if (!writer_) throw std::logic_error("the first step wrote output");
    writer_(from, stride, count);
  }

 private:
  FunctionStream(int32_t width, int32_t height, Reader reader, Writer writer, bool aside)
      : width_(width),
        height_(height),
        reader_(std::move(reader)),
        writer_(std::move(writer)),
        aside_(aside) {}

  int32_t width_;
  int32_t height_;
  Reader reader_;
  Writer writer_;
  bool aside_;
};

}  // namespace velbrook::host
