// Row evaluation of CResize. The literal evaluation, as defined: every output
// pixel is a separable convolution of its own, the horizontal sums
// recomputed for each pixel, in 32-bit integers for the first pass and 64
// bits for the second. Unless it is asked for, rows go to the fast path
// (FastPath.h), which gives the same bytes.
#include <algorithm>
#include <cmath>

#include "FastPath.h"
#include "velbrook/CResize.h"

namespace velbrook {

void CResize::ComputeRow(unsigned char* out, int row, int scratchSet) {
  if (fastPath) {
    fastPath->ComputeRow(out, row, scratchSet);
    return;
  }
  const bool first = scratchSet == 1;
  std::vector<const uint8_t*>& rowPtrs = first ? rowPtrs1 : rowPtrs2;
  RowSums& rowSums = first ? rowSums1 : rowSums2;
  if (channels == 1) {
    ComputeLiteralRow<1>(out, row, rowPtrs, rowSums);
  } else if (channels == 3) {
    ComputeLiteralRow<3>(out, row, rowPtrs, rowSums);
  } else {
    ComputeLiteralRow<4>(out, row, rowPtrs, rowSums);
  }
}

template <size_t Channels>
void CResize::ComputeLiteralRow(unsigned char* out, int row,
                                std::vector<const uint8_t*>& rowPtrs,
                                RowSums& rowSums) {
  // Vertical window, rows above and below the source repeating its edges.
  const int32_t top = static_cast<int32_t>(std::floor(srcPosY[static_cast<size_t>(row)])) - (radiusY - 1);
  const size_t rowBytes = static_cast<size_t>(srcWidth) * Channels;
  for (int32_t j = 0; j < tapsY; ++j) {
    const int32_t r = std::clamp(top + j, 0, srcHeight - 1);
    rowPtrs[static_cast<size_t>(j)] = srcPixels + static_cast<size_t>(r) * rowBytes;
  }
  for (int32_t column = 0; column < dstWidth; ++column) {
    uint8_t pixel[4];
    ComputePixel<Channels>(column, row, srcPosX[static_cast<size_t>(column)], rowPtrs, pixel, rowSums);
    std::copy(pixel, pixel + Channels, out);
    out += Channels;
  }
}

template <size_t Channels>
void CResize::ComputePixel(int column, int row, double srcX,
                           const std::vector<const uint8_t*>& rowPtrs,
                           uint8_t* pixel, RowSums& rowSums) const {
  const int32_t c0 = static_cast<int32_t>(std::floor(srcX)) - (radiusX - 1);
  const int32_t* w = weightsX.data() + static_cast<size_t>(column) * static_cast<size_t>(tapsX);
  const bool inside = edgeColumns[static_cast<size_t>(column)] == 0;

  // First pass: one horizontal sum per vertical tap and channel.
  for (int32_t j = 0; j < tapsY; ++j) {
    const uint8_t* source = rowPtrs[static_cast<size_t>(j)];
    int32_t sums[Channels] = {};
    for (int32_t k = 0; k < tapsX; ++k) {
      const int32_t c = inside ? c0 + k : std::clamp(c0 + k, 0, srcWidth - 1);
      const uint8_t* sample = source + static_cast<size_t>(c) * Channels;
      for (size_t channel = 0; channel < Channels; ++channel) {
        sums[channel] += w[k] * sample[channel];
      }
    }
    for (size_t channel = 0; channel < Channels; ++channel) {
      rowSums[channel][static_cast<size_t>(j)] = sums[channel];
    }
  }

  // Second pass over the sums, 64-bit (see the budget in FixedPoint.h).
  const int32_t* v = weightsY.data() + static_cast<size_t>(row) * static_cast<size_t>(tapsY);
  for (size_t channel = 0; channel < Channels; ++channel) {
    const std::vector<int32_t>& sums = rowSums[channel];
    int64_t total = 0;
    for (int32_t j = 0; j < tapsY; ++j) {
      total += static_cast<int64_t>(v[j]) * sums[static_cast<size_t>(j)];
    }
    pixel[channel] = Bound(total);
  }
}

}  // namespace velbrook
