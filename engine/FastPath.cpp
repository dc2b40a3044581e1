// The fast path's plan (exactness bounds, order, padding and first taps)
// and its two row evaluations. Floating point is used only here at
// construction, to turn the plan's coordinates into first taps exactly as
// the literal evaluation does; the row loops are integer only.
#include "FastPath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace velbrook {

namespace {

constexpr int64_t Int32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t Int16Max = std::numeric_limits<int16_t>::max();
// First-pass sums stay below 2^26 so that their hi part (>> LoBits) fits 16 bits.
constexpr int64_t FirstPassLimit = (int64_t{1} << (15 + LoBits)) - 1;
// Lanes of one column's sums as the loops across store them (RowKernels.h).
constexpr size_t Lanes = 4;
// Bytes a scratch set's ring of filtered rows may take before the vertical
// first order is used instead, whatever it costs.
constexpr double RingByteLimit = 64.0 * 1024 * 1024;

// Per table, over its records: the largest |weight|, the largest sum of
// |weights|, and the largest sums of the positive and of the negative
// weights' magnitudes.
struct WeightBounds {
  int64_t largestWeight = 0;
  int64_t largestAbsoluteSum = 0;
  int64_t largestPositive = 0;
  int64_t largestNegative = 0;
};

WeightBounds Bounds(const std::vector<int32_t>& table, int32_t taps) {
  WeightBounds bounds;
  for (size_t start = 0; start < table.size(); start += static_cast<size_t>(taps)) {
    int64_t positive = 0;
    int64_t negative = 0;
    for (size_t k = start; k < start + static_cast<size_t>(taps); ++k) {
      const int64_t weight = table[k];
      bounds.largestWeight = std::max(bounds.largestWeight, std::abs(weight));
      (weight > 0 ? positive : negative) += std::abs(weight);
    }
    bounds.largestAbsoluteSum = std::max(bounds.largestAbsoluteSum, positive + negative);
    bounds.largestPositive = std::max(bounds.largestPositive, positive);
    bounds.largestNegative = std::max(bounds.largestNegative, negative);
  }
  return bounds;
}

// Whether every two-pass sum fits 32 bits. With samples from 0 to 255 the
// sum of v[j] x w[k] x p is largest when p is 255 exactly where v[j] x w[k]
// is positive and 0 elsewhere: 255 (Px Py + Nx Ny), with P and N the sums of
// the record's positive and negative weights' magnitudes. Likewise it is
// smallest at -255 (Px Ny + Nx Py). This is tighter than 255 x (sum |wx|) x
// (sum |wy|), which the negative lobes of the usual kernels already break.
bool DirectFits(const WeightBounds& x, const WeightBounds& y) {
  const int64_t high = x.largestPositive * y.largestPositive + x.largestNegative * y.largestNegative;
  const int64_t low = x.largestPositive * y.largestNegative + x.largestNegative * y.largestPositive;
  return 255 * std::max(high, low) <= Int32Max;
}

// Whether a second pass over first-pass sums of at most `firstMax`, with
// weights of absolute sum `second`, runs exactly in 32 bits split.
bool SplitFits(int64_t firstMax, int64_t second) {
  const int64_t hiSum = second * ((firstMax >> LoBits) + 1);
  const int64_t loSum = second * ((int64_t{1} << LoBits) - 1);
  return hiSum + (loSum >> LoBits) + 1 <= Int32Max && loSum <= Int32Max;
}

// Vertical first wins when the height is reduced: each output row then
// needs several new source rows, and filtering them across (horizontal
// first) costs more than combining the window down once and filtering one
// row across. Measured in instructions per output pixel on a 3000 x 2000
// source with the render step's runs of 10 rows, horizontal first against
// vertical first: 25 % 1514 / 506, 50 % 404 / 239, 100 % 126 / 137,
// 200 % 89 / 131. A ring that would be too large also rules it out.
bool RingTooLarge(const PlanView& plan, int32_t tapsY) {
  const double ringBytes = static_cast<double>(tapsY) * plan.dstWidth * plan.channels * sizeof(int32_t);
  return ringBytes > RingByteLimit;
}

bool VerticalFirstIsCheaper(const PlanView& plan, int32_t tapsY) {
  return plan.srcHeight > plan.dstHeight || RingTooLarge(plan, tapsY);
}

// The tap of each record that carries the whole weight, when every record
// of the table is one tap of WeightOne and zeros; otherwise empty.
std::vector<int32_t> ImpulseTaps(const std::vector<int32_t>& table, int32_t taps) {
  std::vector<int32_t> chosen;
  for (size_t start = 0; start < table.size(); start += static_cast<size_t>(taps)) {
    int32_t tap = -1;
    for (int32_t k = 0; k < taps; ++k) {
      const int32_t weight = table[start + static_cast<size_t>(k)];
      if (weight == 0) continue;
      if (weight != WeightOne || tap >= 0) return {};
      tap = k;
    }
    if (tap < 0) return {};
    chosen.push_back(tap);
  }
  return chosen;
}

// Per output position of an impulse axis, the source index it takes: its
// first tap plus the chosen tap, clamped into the source as the literal
// evaluation clamps every tap.
std::vector<int32_t> ImpulseSources(const std::vector<int32_t>& taps, const std::vector<double>& positions,
                                    int32_t radius, int32_t sourceSize) {
  std::vector<int32_t> sources(taps.size());
  for (size_t i = 0; i < taps.size(); ++i) {
    const int32_t first = static_cast<int32_t>(std::floor(positions[i])) - (radius - 1);
    sources[i] = std::clamp(first + taps[i], 0, sourceSize - 1);
  }
  return sources;
}

// A weight table as pair words (RowKernels.h): `pairs` words per record,
// word p carrying taps 2p and 2p + 1 as its low and high 16 bits, zero
// beyond the record's taps.
std::vector<int32_t> PairWords(const std::vector<int32_t>& table, int32_t taps, int32_t pairs) {
  const size_t records = table.size() / static_cast<size_t>(taps);
  std::vector<int32_t> words(records * static_cast<size_t>(pairs), 0);
  for (size_t r = 0; r < records; ++r) {
    const int32_t* record = table.data() + r * static_cast<size_t>(taps);
    for (int32_t p = 0; p < taps / 2; ++p) {
      const uint32_t low = static_cast<uint32_t>(record[2 * p]) & 0xFFFFu;
      const uint32_t high = static_cast<uint32_t>(record[2 * p + 1]) << 16;
      words[r * static_cast<size_t>(pairs) + static_cast<size_t>(p)] = static_cast<int32_t>(low | high);
    }
  }
  return words;
}

// The 8-bit result of a sum S with 22 fractional bits where S = 2048 x h:
// floor(S / 2^22) = floor(h / 2^11), bounded to 0..255.
inline uint8_t BoundGathered(int32_t h) {
  return static_cast<uint8_t>(std::clamp(h >> (ResultShift - WeightBits), 0, 255));
}

}  // namespace

std::unique_ptr<FastPath> FastPath::Create(const PlanView& plan, EvaluationOrder order,
                                           SimdLevel level, bool impulses) {
  const int32_t tapsX = 2 * plan.radiusX;
  const int32_t tapsY = 2 * plan.radiusY;
  const WeightBounds x = Bounds(plan.weightsX, tapsX);
  const WeightBounds y = Bounds(plan.weightsY, tapsY);
  if (x.largestWeight > Int16Max || y.largestWeight > Int16Max) return nullptr;

  if (order == EvaluationOrder::Automatic) {
    order = VerticalFirstIsCheaper(plan, tapsY) ? EvaluationOrder::VerticalFirst
                                                : EvaluationOrder::HorizontalFirst;
  }
  const bool horizontalFirst = order == EvaluationOrder::HorizontalFirst;
  const int64_t firstMax = 255 * (horizontalFirst ? x : y).largestAbsoluteSum;
  const int64_t second = (horizontalFirst ? y : x).largestAbsoluteSum;
  if (firstMax > FirstPassLimit || !SplitFits(firstMax, second)) return nullptr;
  if (horizontalFirst && RingTooLarge(plan, tapsY)) return nullptr;
  // Gathering along one axis leaves one pass over 8-bit samples along the
  // other, summed in 32 bits.
  const bool gatherAcross = impulses && !ImpulseTaps(plan.weightsX, tapsX).empty();
  const bool gatherDown = impulses && !ImpulseTaps(plan.weightsY, tapsY).empty();
  if ((gatherAcross && 255 * y.largestAbsoluteSum > Int32Max) ||
      (gatherDown && 255 * x.largestAbsoluteSum > Int32Max)) {
    return nullptr;
  }
  // Across a row the second pass is always split (RowKernels.h).
  const SecondPass mode =
      horizontalFirst && DirectFits(x, y) ? SecondPass::Direct : SecondPass::Split;
  return std::unique_ptr<FastPath>(new FastPath(plan, order, level, mode, impulses));
}

FastPath::FastPath(const PlanView& plan, EvaluationOrder order, SimdLevel level, SecondPass mode,
                   bool impulses)
    : plan_(plan),
      order_(order),
      level_(level),
      mode_(mode),
      kernels_(RowKernelsFor(level)),
      tapsX_(2 * plan.radiusX),
      tapsY_(2 * plan.radiusY),
      pairs_(2 * ((plan.radiusX + 1) / 2)),
      ringStride_(static_cast<size_t>(plan.dstWidth) * static_cast<size_t>(plan.channels) + Lanes) {
  // A padded row runs from radiusX - 1 pixels before the source, where the
  // leftmost window starts (the plan keeps every coordinate inside the
  // source), to beyond the furthest tap any column reads: its first tap is
  // at most source column srcWidth - 1, and it reads 2 x pairs_ taps, the
  // zero-weight ones that round its taps up to whole pairs included.
  const int32_t padLeft = plan.radiusX - 1;
  const int32_t pixels = padLeft + plan.srcWidth + 2 * pairs_;
  layout_ = PadLayout{plan.srcWidth, plan.channels, padLeft, pixels / 2 + 1, {false, false}};
  // The same first taps as the literal evaluation, which takes them from the
  // coordinates per row and per pixel, as the first pair of the copy where
  // that tap begins a pair.
  firstColumn_.resize(static_cast<size_t>(plan.dstWidth));
  for (size_t i = 0; i < firstColumn_.size(); ++i) {
    const int32_t tap = static_cast<int32_t>(std::floor(plan.srcPosX[i])) - (plan.radiusX - 1) + padLeft;
    const int32_t copy = tap % 2;
    layout_.copies[copy] = true;
    firstColumn_[i] = (copy * layout_.pairs + tap / 2) * PairLanes;
  }
  pairWeightsX_ = PairWords(plan.weightsX, tapsX_, pairs_);
  pairWeightsY_ = PairWords(plan.weightsY, tapsY_, plan.radiusY);
  firstRow_.resize(static_cast<size_t>(plan.dstHeight));
  for (size_t i = 0; i < firstRow_.size(); ++i) {
    firstRow_[i] = static_cast<int32_t>(std::floor(plan.srcPosY[i])) - (plan.radiusY - 1);
  }
  if (impulses) {
    impulseColumns_ = ImpulseSources(ImpulseTaps(plan.weightsX, tapsX_), plan.srcPosX, plan.radiusX,
                                     plan.srcWidth);
    impulseRows_ = ImpulseSources(ImpulseTaps(plan.weightsY, tapsY_), plan.srcPosY, plan.radiusY,
                                  plan.srcHeight);
  }
  columnsInPlace_ = plan.dstWidth == plan.srcWidth && GathersAcross();
  for (size_t i = 0; columnsInPlace_ && i < impulseColumns_.size(); ++i) {
    columnsInPlace_ = impulseColumns_[i] == static_cast<int32_t>(i);
  }
  AllocateScratch(scratch1_);
  AllocateScratch(scratch2_);
}

void FastPath::AllocateScratch(Scratch& scratch) const {
  const size_t paddedLanes = 2 * static_cast<size_t>(layout_.pairs) * PairLanes;
  if (GathersAcross()) {
    if (!GathersDown()) {
      scratch.sourceRows.assign(static_cast<size_t>(tapsY_), nullptr);
      scratch.columnSums.assign(static_cast<size_t>(plan_.srcWidth) * static_cast<size_t>(plan_.channels), 0);
    }
    return;
  }
  scratch.padded.assign(paddedLanes, 0);
  if (GathersDown()) {
    scratch.rowSums.assign(ringStride_, 0);
  } else if (order_ == EvaluationOrder::HorizontalFirst) {
    scratch.ring.assign(static_cast<size_t>(tapsY_) * ringStride_, 0);
    scratch.ringRows.assign(static_cast<size_t>(tapsY_), -1);
    scratch.window.assign(static_cast<size_t>(tapsY_), nullptr);
  } else {
    scratch.paddedLo.assign(paddedLanes, 0);
    scratch.sourceRows.assign(static_cast<size_t>(tapsY_), nullptr);
    scratch.columnSums.assign(static_cast<size_t>(plan_.srcWidth) * static_cast<size_t>(plan_.channels), 0);
  }
}

void FastPath::ComputeRow(uint8_t* out, int row, int scratchSet) {
  Scratch& scratch = scratchSet == 1 ? scratch1_ : scratch2_;
  if (GathersAcross() && GathersDown()) {
    CopyRow(out, row);
  } else if (GathersAcross()) {
    FilterDownGatherAcross(out, row, scratch);
  } else if (GathersDown()) {
    GatherDownFilterAcross(out, row, scratch);
  } else if (order_ == EvaluationOrder::HorizontalFirst) {
    HorizontalFirstRow(out, row, scratch);
  } else {
    VerticalFirstRow(out, row, scratch);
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
      kernels_.padSamples(plan_.srcPixels + static_cast<size_t>(source) * rowBytes, layout_, scratch.padded.data());
      kernels_.horizontalToSums(scratch.padded.data(), pairWeightsX_.data(), pairs_, firstColumn_.data(),
                                plan_.dstWidth, plan_.channels, filtered);
      scratch.ringRows[slot] = source;
    }
    scratch.window[static_cast<size_t>(j)] = filtered;
  }
  kernels_.verticalToBytes(scratch.window.data(),
                           plan_.weightsY.data() + static_cast<size_t>(row) * static_cast<size_t>(tapsY_),
                           tapsY_, static_cast<size_t>(plan_.dstWidth) * static_cast<size_t>(plan_.channels),
                           mode_, out);
}

// One output row's record applied down the source: every source sample's
// column sum, into scratch.columnSums.
void FastPath::SumDown(int row, Scratch& scratch) const {
  const size_t rowBytes = static_cast<size_t>(plan_.srcWidth) * static_cast<size_t>(plan_.channels);
  const int32_t top = firstRow_[static_cast<size_t>(row)];
  for (int32_t j = 0; j < tapsY_; ++j) {
    const int32_t source = std::clamp(top + j, 0, plan_.srcHeight - 1);
    scratch.sourceRows[static_cast<size_t>(j)] = plan_.srcPixels + static_cast<size_t>(source) * rowBytes;
  }
  kernels_.verticalFromBytes(scratch.sourceRows.data(),
                             pairWeightsY_.data() + static_cast<size_t>(row) * static_cast<size_t>(plan_.radiusY),
                             tapsY_, rowBytes, scratch.columnSums.data());
}

void FastPath::VerticalFirstRow(uint8_t* out, int row, Scratch& scratch) const {
  SumDown(row, scratch);
  kernels_.padSplitSums(scratch.columnSums.data(), layout_, scratch.padded.data(), scratch.paddedLo.data());
  kernels_.horizontalToBytes(scratch.padded.data(), scratch.paddedLo.data(), pairWeightsX_.data(), pairs_,
                             firstColumn_.data(), plan_.dstWidth, plan_.channels, out);
}

// The gathers. Take an output sample whose column record is WeightOne at
// one tap and 0 elsewhere. Its first-pass sum over source row j is then
// exactly 2048 x p_j, p_j being that tap's (clamped) source sample: the
// zero-weight taps add 0 whatever they read. The two-pass sum is
// S = 2048 x T with T = sum over j of v[j] x p_j, so the result
// floor(S / 2^22) is floor(T / 2^11), T being one pass down over the
// source's samples. Likewise an impulse row record leaves S = 2048 x H,
// H the row's sum across, and an impulse on both axes leaves
// S = 2048 x 2048 x p, whose result is p itself. T and H are the same
// integers the filtering loops form, exact in 32 bits (Create).

void FastPath::CopyRow(uint8_t* out, int row) const {
  const size_t channels = static_cast<size_t>(plan_.channels);
  const uint8_t* source =
      plan_.srcPixels + static_cast<size_t>(impulseRows_[static_cast<size_t>(row)]) *
                            static_cast<size_t>(plan_.srcWidth) * channels;
  if (columnsInPlace_) {
    std::memcpy(out, source, static_cast<size_t>(plan_.dstWidth) * channels);
    return;
  }
  for (size_t x = 0; x < impulseColumns_.size(); ++x) {
    std::memcpy(out + x * channels, source + static_cast<size_t>(impulseColumns_[x]) * channels, channels);
  }
}

void FastPath::FilterDownGatherAcross(uint8_t* out, int row, Scratch& scratch) const {
  const size_t channels = static_cast<size_t>(plan_.channels);
  const size_t rowBytes = static_cast<size_t>(plan_.srcWidth) * channels;
  SumDown(row, scratch);
  const int32_t* sums = scratch.columnSums.data();
  if (columnsInPlace_) {
    for (size_t i = 0; i < rowBytes; ++i) out[i] = BoundGathered(sums[i]);
    return;
  }
  for (size_t x = 0; x < impulseColumns_.size(); ++x) {
    const int32_t* pixel = sums + static_cast<size_t>(impulseColumns_[x]) * channels;
    for (size_t lane = 0; lane < channels; ++lane) out[x * channels + lane] = BoundGathered(pixel[lane]);
  }
}

void FastPath::GatherDownFilterAcross(uint8_t* out, int row, Scratch& scratch) const {
  const size_t rowBytes = static_cast<size_t>(plan_.srcWidth) * static_cast<size_t>(plan_.channels);
  const size_t source = static_cast<size_t>(impulseRows_[static_cast<size_t>(row)]);
  kernels_.padSamples(plan_.srcPixels + source * rowBytes, layout_, scratch.padded.data());
  kernels_.horizontalToSums(scratch.padded.data(), pairWeightsX_.data(), pairs_, firstColumn_.data(),
                            plan_.dstWidth, plan_.channels, scratch.rowSums.data());
  const size_t outBytes = static_cast<size_t>(plan_.dstWidth) * static_cast<size_t>(plan_.channels);
  for (size_t i = 0; i < outBytes; ++i) out[i] = BoundGathered(scratch.rowSums[i]);
}

}  // namespace velbrook
