// Reads a fuzz input as a stream of small numbers. Past the end every read
// gives 0, so any input, even an empty one, describes a complete case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
  uint16_t Word() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  int16_t SignedWord() { return static_cast<int16_t>(Word()); }
  uint32_t Quad() {
    const uint32_t low = Word();
    return low | (static_cast<uint32_t>(Word()) << 16);
  }
  // A number in 0..range-1 (range at most 256).
  int32_t Below(int32_t range) { return Byte() % range; }
  bool Flag() { return (Byte() & 1) != 0; }

  // The next `count` bytes, fewer at the end of the input.
  std::vector<uint8_t> Bytes(size_t count) {
    const size_t take = count < size_ - offset_ ? count : size_ - offset_;
    std::vector<uint8_t> out(data_ + offset_, data_ + offset_ + take);
    offset_ += take;
    return out;
  }
  // `count` bytes: the rest of the input repeated, zeros when none is left.
  std::vector<uint8_t> Fill(size_t count) {
    std::vector<uint8_t> out(count, 0);
    const size_t left = size_ - offset_;
    for (size_t i = 0; i < count && left > 0; ++i) {
      out[i] = data_[offset_ + i % left];
    }
    offset_ = size_;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};
