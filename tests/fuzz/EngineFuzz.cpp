// The resampling engine over arbitrary small sizes, kernels, radii, β and
// pixels. Every row is evaluated on both scratch sets and in two orders, with
// guard bytes after it; the results must agree to the byte, the guards must
// stay intact, equal sizes must reproduce the source exactly, and a source one
// pixel wide must give rows of equal pixels.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "FuzzCheck.h"
#include "Resize.h"

namespace {

// Small enough that one input takes well under a millisecond even at the
// widest tap counts (radius 8 over a reduction of 24 to 1 is 192 taps).
constexpr int32_t kMaxSource = 24;
constexpr int32_t kMaxDestination = 32;
constexpr int32_t kMaxRadius = 8;
// The module passes β of 5, 10 and 12; the range covers them with margin.
constexpr double kBetaStep = 0.25;  // 256 steps: 0 to 63.75

constexpr size_t kGuardBytes = 16;
constexpr uint8_t kGuard = 0x5A;

using Rows = std::vector<std::vector<uint8_t>>;

// Every row computed on `scratchSet`, in forward or reverse order, each one
// into a buffer with guard bytes after it.
Rows Render(CResize& resizer, int32_t height, int scratchSet, bool reverse) {
  const size_t rowBytes = static_cast<size_t>(resizer.DstRowBytes());
  Rows rows(static_cast<size_t>(height));
  for (int32_t i = 0; i < height; ++i) {
    const int32_t row = reverse ? height - 1 - i : i;
    std::vector<uint8_t>& out = rows[static_cast<size_t>(row)];
    out.assign(rowBytes + kGuardBytes, kGuard);
    resizer.ComputeRow(out.data(), row, scratchSet);
    for (size_t g = rowBytes; g < out.size(); ++g) {
      Require(out[g] == kGuard, "ComputeRow wrote past its row");
    }
    out.resize(rowBytes);
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const int32_t srcWidth = 1 + in.Below(kMaxSource);
  const int32_t srcHeight = 1 + in.Below(kMaxSource);
  const int32_t dstWidth = 1 + in.Below(kMaxDestination);
  const int32_t dstHeight = 1 + in.Below(kMaxDestination);
  const int32_t radius = 1 + in.Below(kMaxRadius);
  const int32_t channels = in.Flag() ? 4 : 3;
  const int32_t kind = in.Below(ResizeKernelCount);
  const double beta = in.Byte() * kBetaStep;
  const std::vector<uint8_t> source = in.Fill(
      static_cast<size_t>(srcWidth) * static_cast<size_t>(srcHeight) *
      static_cast<size_t>(channels));

  CResize resizer(srcWidth, srcHeight, source.data(), dstWidth, dstHeight,
                  radius, channels, kind, beta);
  const Rows first = Render(resizer, dstHeight, 1, false);
  Require(Render(resizer, dstHeight, 2, true) == first,
          "scratch set and row order change nothing");

  if (srcWidth == dstWidth && srcHeight == dstHeight) {
    const size_t rowBytes = static_cast<size_t>(srcWidth * channels);
    for (int32_t row = 0; row < dstHeight; ++row) {
      Require(std::memcmp(first[static_cast<size_t>(row)].data(),
                          source.data() + static_cast<size_t>(row) * rowBytes,
                          rowBytes) == 0,
              "equal sizes reproduce the source");
    }
  }
  if (srcWidth == 1) {
    const size_t pixel = static_cast<size_t>(channels);
    for (const std::vector<uint8_t>& row : first) {
      for (size_t x = pixel; x < row.size(); x += pixel) {
        Require(std::memcmp(row.data(), row.data() + x, pixel) == 0,
                "a source one pixel wide gives rows of equal pixels");
      }
    }
  }
  return 0;
}
