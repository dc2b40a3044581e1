// The fast path's plan (exactness bounds, order, padding and first taps)
// and its two row evaluations. Floating point is used only here at
// construction, to turn the plan's coordinates into first taps exactly as
// the literal evaluation does; the row loops are integer only.
#include "FastPath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr int64_t Int32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t Int16Max = std::numeric_limits<int16_t>::max();
// First-pass sums stay below 2^26 so that their hi part (>> 11) fits 16 bits.
constexpr int64_t FirstPassLimit = (int64_t{1} << 26) - 1;
constexpr int LoBits = 11;
// Lanes per pixel in a padded row.
constexpr size_t Lanes = 4;
// Bytes a scratch set's ring of filtered rows may take before the vertical
// first order is used instead, whatever it costs.
constexpr double RingByteLimit = 64.0 * 1024 * 1024;
// Consecutive rows one worker evaluates in the render step (half a band of
// 20): the horizontal-first ring refills its window once per run.
constexpr double RunRows = 10.0;

struct WeightBounds {
  int64_t largestWeight = 0;     // largest |weight| in the table
  int64_t largestAbsoluteSum = 0;  // largest sum of |weights| of one record
};

WeightBounds Bounds(const std::vector<int32_t>& table, int32_t taps) {
  WeightBounds bounds;
  for (size_t start = 0; start < table.size(); start += static_cast<size_t>(taps)) {
    int64_t sum = 0;
    for (size_t k = start; k < start + static_cast<size_t>(taps); ++k) {
      const int64_t magnitude = std::abs(int64_t{table[k]});
      bounds.largestWeight = std::max(bounds.largestWeight, magnitude);
      sum += magnitude;
    }
    bounds.largestAbsoluteSum = std::max(bounds.largestAbsoluteSum, sum);
  }
  return bounds;
}

// Whether a second pass over first-pass sums of at most `firstMax`, with
// weights of absolute sum `second`, runs exactly in 32 bits split.
bool SplitFits(int64_t firstMax, int64_t second) {
  const int64_t hiSum = second * ((firstMax >> LoBits) + 1);
  const int64_t loSum = second * ((int64_t{1} << LoBits) - 1);
  return hiSum + (loSum >> LoBits) + 1 <= Int32Max && loSum <= Int32Max;
}

// Multiply-adds per output row of each order, in lanes times taps.
bool VerticalFirstIsCheaper(const PlanView& plan, int32_t tapsX, int32_t tapsY) {
  const double scaleY = static_cast<double>(plan.srcHeight) / static_cast<double>(plan.dstHeight);
  const double rowsPerOutput = std::min(static_cast<double>(tapsY), (RunRows * scaleY + tapsY) / RunRows);
  const double across = static_cast<double>(plan.dstWidth) * Lanes * tapsX;
  const double horizontalFirst = rowsPerOutput * across +
                                 static_cast<double>(plan.dstWidth) * plan.channels * tapsY;
  const double verticalFirst = static_cast<double>(plan.srcWidth) * plan.channels * tapsY + across;
  const double ringBytes = static_cast<double>(tapsY) * plan.dstWidth * plan.channels * 4.0;
  return verticalFirst < horizontalFirst || ringBytes > RingByteLimit;
}

}  // namespace

std::unique_ptr<FastPath> FastPath::Create(const PlanView& plan, EvaluationOrder order,
                                           SimdLevel level) {
  const int32_t tapsX = 2 * plan.radiusX;
  const int32_t tapsY = 2 * plan.radiusY;
  const WeightBounds x = Bounds(plan.weightsX, tapsX);
  const WeightBounds y = Bounds(plan.weightsY, tapsY);
  if (x.largestWeight > Int16Max || y.largestWeight > Int16Max) return nullptr;

  if (order == EvaluationOrder::Automatic) {
    order = VerticalFirstIsCheaper(plan, tapsX, tapsY) ? EvaluationOrder::VerticalFirst
                                                       : EvaluationOrder::HorizontalFirst;
  }
  const bool horizontalFirst = order == EvaluationOrder::HorizontalFirst;
  const int64_t firstMax = 255 * (horizontalFirst ? x : y).largestAbsoluteSum;
  const int64_t second = (horizontalFirst ? y : x).largestAbsoluteSum;
  if (firstMax > FirstPassLimit || !SplitFits(firstMax, second)) return nullptr;
  if (horizontalFirst &&
      static_cast<double>(tapsY) * plan.dstWidth * plan.channels * 4.0 > RingByteLimit) {
    return nullptr;
  }
  const SecondPass mode = firstMax * second <= Int32Max ? SecondPass::Direct : SecondPass::Split;
  return std::unique_ptr<FastPath>(new FastPath(plan, order, level, mode));
}

FastPath::FastPath(const PlanView& plan, EvaluationOrder order, SimdLevel level, SecondPass mode)
    : plan_(plan),
      order_(order),
      level_(level),
      mode_(mode),
      kernels_(RowKernelsFor(level)),
      tapsX_(2 * plan.radiusX),
      tapsY_(2 * plan.radiusY),
      padLeft_(plan.radiusX - 1),
      ringStride_(static_cast<size_t>(plan.dstWidth) * static_cast<size_t>(plan.channels) + Lanes) {
  // The same first taps as the literal evaluation, which takes them from the
  // coordinates per row and per pixel.
  firstColumn_.resize(static_cast<size_t>(plan.dstWidth));
  for (size_t i = 0; i < firstColumn_.size(); ++i) {
    firstColumn_[i] = static_cast<int32_t>(std::floor(plan.srcPosX[i])) - (plan.radiusX - 1) + padLeft_;
  }
  firstRow_.resize(static_cast<size_t>(plan.dstHeight));
  for (size_t i = 0; i < firstRow_.size(); ++i) {
    firstRow_[i] = static_cast<int32_t>(std::floor(plan.srcPosY[i])) - (plan.radiusY - 1);
  }
  AllocateScratch(scratch1_);
  AllocateScratch(scratch2_);
}

void FastPath::AllocateScratch(Scratch& scratch) const {
  // A padded row runs from radiusX - 1 pixels before the source to radiusX
  // after it: the furthest taps any window reaches (the plan keeps every
  // coordinate inside the source).
  const size_t paddedPixels = static_cast<size_t>(plan_.srcWidth) + 2 * static_cast<size_t>(plan_.radiusX);
  scratch.padded.assign(paddedPixels * Lanes, 0);
  if (order_ == EvaluationOrder::HorizontalFirst) {
    scratch.ring.assign(static_cast<size_t>(tapsY_) * ringStride_, 0);
    scratch.ringRows.assign(static_cast<size_t>(tapsY_), -1);
    scratch.window.assign(static_cast<size_t>(tapsY_), nullptr);
  } else {
    scratch.sourceRows.assign(static_cast<size_t>(tapsY_), nullptr);
    scratch.columnSums.assign(static_cast<size_t>(plan_.srcWidth) * static_cast<size_t>(plan_.channels), 0);
  }
}

void FastPath::ComputeRow(uint8_t* out, int row, int scratchSet) {
  Scratch& scratch = scratchSet == 1 ? scratch1_ : scratch2_;
  if (order_ == EvaluationOrder::HorizontalFirst) {
    HorizontalFirstRow(out, row, scratch);
  } else {
    VerticalFirstRow(out, row, scratch);
  }
}

// Fills the padded row from one row of samples (bytes) or of column sums,
// the edge pixels repeated outwards: the padded row at pixel padLeft + c
// holds source column c clamped into the source, as the literal evaluation
// reads it.
void FastPath::PadRow(const uint8_t* bytes, Scratch& scratch) const {
  const size_t channels = static_cast<size_t>(plan_.channels);
  const size_t width = static_cast<size_t>(plan_.srcWidth);
  const size_t pixels = scratch.padded.size() / Lanes;
  int32_t* padded = scratch.padded.data();
  for (size_t p = 0; p < pixels; ++p) {
    const ptrdiff_t column = std::clamp<ptrdiff_t>(static_cast<ptrdiff_t>(p) - padLeft_, 0,
                                                   static_cast<ptrdiff_t>(width) - 1);
    const uint8_t* sample = bytes + static_cast<size_t>(column) * channels;
    for (size_t lane = 0; lane < channels; ++lane) padded[p * Lanes + lane] = sample[lane];
  }
}

void FastPath::PadRow(const int32_t* sums, Scratch& scratch) const {
  const size_t channels = static_cast<size_t>(plan_.channels);
  const size_t width = static_cast<size_t>(plan_.srcWidth);
  const size_t pixels = scratch.padded.size() / Lanes;
  int32_t* padded = scratch.padded.data();
  for (size_t p = 0; p < pixels; ++p) {
    const ptrdiff_t column = std::clamp<ptrdiff_t>(static_cast<ptrdiff_t>(p) - padLeft_, 0,
                                                   static_cast<ptrdiff_t>(width) - 1);
    const int32_t* sample = sums + static_cast<size_t>(column) * channels;
    for (size_t lane = 0; lane < channels; ++lane) padded[p * Lanes + lane] = sample[lane];
  }
}

void FastPath::HorizontalFirstRow(uint8_t* out, int row, Scratch& scratch) const {
  const size_t rowBytes = static_cast<size_t>(plan_.srcWidth) * static_cast<size_t>(plan_.channels);
  const int32_t top = firstRow_[static_cast<size_t>(row)];
  for (int32_t j = 0; j < tapsY_; ++j) {
    const int32_t source = std::clamp(top + j, 0, plan_.srcHeight - 1);
    const size_t slot = static_cast<size_t>(source % tapsY_);
    int32_t* filtered = scratch.ring.data() + slot * ringStride_;
    if (scratch.ringRows[slot] != source) {
      PadRow(plan_.srcPixels + static_cast<size_t>(source) * rowBytes, scratch);
      kernels_.horizontalToSums(scratch.padded.data(), plan_.weightsX.data(), firstColumn_.data(),
                                tapsX_, plan_.dstWidth, plan_.channels, filtered);
      scratch.ringRows[slot] = source;
    }
    scratch.window[static_cast<size_t>(j)] = filtered;
  }
  kernels_.verticalToBytes(scratch.window.data(),
                           plan_.weightsY.data() + static_cast<size_t>(row) * static_cast<size_t>(tapsY_),
                           tapsY_, static_cast<size_t>(plan_.dstWidth) * static_cast<size_t>(plan_.channels),
                           mode_, out);
}

void FastPath::VerticalFirstRow(uint8_t* out, int row, Scratch& scratch) const {
  const size_t rowBytes = static_cast<size_t>(plan_.srcWidth) * static_cast<size_t>(plan_.channels);
  const int32_t top = firstRow_[static_cast<size_t>(row)];
  for (int32_t j = 0; j < tapsY_; ++j) {
    const int32_t source = std::clamp(top + j, 0, plan_.srcHeight - 1);
    scratch.sourceRows[static_cast<size_t>(j)] = plan_.srcPixels + static_cast<size_t>(source) * rowBytes;
  }
  kernels_.verticalFromBytes(scratch.sourceRows.data(),
                             plan_.weightsY.data() + static_cast<size_t>(row) * static_cast<size_t>(tapsY_),
                             tapsY_, rowBytes, scratch.columnSums.data());
  PadRow(scratch.columnSums.data(), scratch);
  kernels_.horizontalToBytes(scratch.padded.data(), plan_.weightsX.data(), firstColumn_.data(), tapsX_,
                             plan_.dstWidth, plan_.channels, mode_, out);
}
