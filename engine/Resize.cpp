// The plan of CResize: geometry, weight tables, clamp table and edge flags,
// all decided once in the constructor. Row evaluation is in ResizeRow.cpp.
#include "velbrook/CResize.h"

#include "FastPath.h"
#include "FixedPoint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace velbrook {

namespace {

// The clamp table covers the signed results -348..639 (clampTable points
// ClampOffset bytes into a block of ClampBlockBytes).
constexpr int32_t ClampOffset = 350;
constexpr int32_t ClampBlockBytes = 1000;
constexpr int32_t ClampLowest = -348;
constexpr int32_t ClampHighest = 639;

// Scratch arrays get this many entries beyond the larger tap count.
constexpr int32_t ScratchSlack = 10;

// The widest radius we plan for: 2 x radius taps must stay a 32-bit count.
constexpr double MaxRadius = 1 << 29;

void Require(bool condition, const std::string& what) {
  if (!condition) throw std::invalid_argument(what);
}

// Radius and tap convention. A kernel of radius r weighs 2r source samples
// per output position: with c the position's source coordinate, the window
// runs from floor(c) - r + 1 to floor(c) + r, r samples at or before floor(c)
// and r after it, so "radius 3" is what other tools call Lanczos-3 (six
// taps). Keeping or enlarging an axis uses the base radius. Reducing it by a
// scale s > 1 stretches the kernel by s to filter out what the smaller image
// cannot hold, so the radius in source pixels is base x s, truncated.
int32_t AxisRadius(int32_t baseRadius, double scale) {
  if (scale <= 1.0) return baseRadius;
  const double widened = static_cast<double>(baseRadius) * scale;
  Require(widened < MaxRadius, "the kernel radius is too large for this reduction");
  return static_cast<int32_t>(widened);
}

// Source coordinate of output index i: (i + 0.5) * s - 0.5, the centre of
// output pixel i carried into the source, but evaluated in exactly this
// form (the algebraically equal forms differ in the last bit for some sizes
// and move a window by a whole pixel), then kept inside the source.
void FillSourcePositions(std::vector<double>& positions, double scale,
                         int32_t sourceSize) {
  const double last = static_cast<double>(sourceSize - 1);
  for (size_t i = 0; i < positions.size(); ++i) {
    double c = static_cast<double>(i) * scale - (0.5 / scale - 0.5) * scale;
    if (c < 0.0) c = 0.0;
    if (c > last) c = last;
    positions[i] = c;
  }
}

// The key of a record's offset floor(c) - c: its bits, so that only equal
// doubles share a record.
uint64_t OffsetBits(double offset) {
  uint64_t bits;
  std::memcpy(&bits, &offset, sizeof bits);
  return bits;
}

// Rounds half away from zero.
int32_t RoundWeight(double v) {
  return static_cast<int32_t>(v > 0.0 ? v + 0.5 : v - 0.5);
}

// Whether the environment asks every resampler for the literal evaluation.
bool LiteralRequestedByEnvironment() {
  const char* value = std::getenv("VELBROOK_LITERAL");
  return value != nullptr && std::string(value) == "1";
}

// The largest sum of |weights| over the records of one table.
int64_t LargestAbsoluteSum(const std::vector<int32_t>& table, int32_t taps) {
  int64_t largest = 0;
  for (size_t start = 0; start < table.size(); start += static_cast<size_t>(taps)) {
    int64_t sum = 0;
    for (int32_t k = 0; k < taps; ++k) sum += std::abs(table[start + static_cast<size_t>(k)]);
    largest = std::max(largest, sum);
  }
  return largest;
}

}  // namespace

CResize::CResize(int32_t srcWidth_, int32_t srcHeight_,
                 const uint8_t* srcPixels_, int32_t dstWidth_,
                 int32_t dstHeight_, int32_t baseRadius_, int32_t channels_,
                 int32_t kernelKind_, double kaiserBeta_,
                 const EvaluationOptions& options)
    : baseRadius(baseRadius_),
      dstWidth(dstWidth_),
      dstHeight(dstHeight_),
      channels(channels_),
      srcPixels(srcPixels_),
      srcWidth(srcWidth_),
      srcHeight(srcHeight_),
      kernelKind(kernelKind_),
      kaiserBeta(kaiserBeta_) {
  Require(srcWidth >= 1 && srcHeight >= 1, "the source size must be at least 1 x 1");
  Require(dstWidth >= 1 && dstHeight >= 1, "the destination size must be at least 1 x 1");
  Require(baseRadius >= 1, "the kernel radius must be at least 1");
  Require(channels == 1 || channels == 3 || channels == 4, "the image must have 1, 3 or 4 channels");
  Require(srcWidth <= std::numeric_limits<int32_t>::max() / channels &&
              dstWidth <= std::numeric_limits<int32_t>::max() / channels,
          "a row must hold fewer than 2^31 bytes");
  Require(kernelKind >= 0 && kernelKind < ResizeKernelCount, "unknown kernel kind");
  Require(srcPixels != nullptr, "no source pixels");
  dstRowBytes = dstWidth * channels;

  scaleX = static_cast<double>(srcWidth) / static_cast<double>(dstWidth);
  scaleY = static_cast<double>(srcHeight) / static_cast<double>(dstHeight);
  radiusX = AxisRadius(baseRadius, scaleX);
  radiusY = AxisRadius(baseRadius, scaleY);
  tapsX = 2 * radiusX;
  tapsY = 2 * radiusY;

  const size_t scratchEntries = static_cast<size_t>(std::max(tapsX, tapsY) + ScratchSlack);
  kernelSamples.resize(scratchEntries);
  weightsX.resize(static_cast<size_t>(dstWidth) * static_cast<size_t>(tapsX));
  weightsY.resize(static_cast<size_t>(dstHeight) * static_cast<size_t>(tapsY));
  for (int32_t channel = 0; channel < 4; ++channel) {
    rowSums1[static_cast<size_t>(channel)].resize(scratchEntries);
    rowSums2[static_cast<size_t>(channel)].resize(scratchEntries);
  }
  rowPtrs1.resize(static_cast<size_t>(tapsY));
  rowPtrs2.resize(static_cast<size_t>(tapsY));
  srcPosX.resize(static_cast<size_t>(dstWidth));
  FillSourcePositions(srcPosX, scaleX, srcWidth);
  srcPosY.resize(static_cast<size_t>(dstHeight));
  FillSourcePositions(srcPosY, scaleY, srcHeight);

  BuildWeights(dstWidth, weightsX.data(), scaleX, radiusX, srcPosX.data());
  BuildWeights(dstHeight, weightsY.data(), scaleY, radiusY, srcPosY.data());
  // The horizontal sums are 32-bit; with the defined kernels they stay near
  // 2^20, and this keeps any table that could not from being evaluated.
  Require(255 * LargestAbsoluteSum(weightsX, tapsX) <= std::numeric_limits<int32_t>::max(),
          "the kernel's weights are too large for exact evaluation");
  FillClampTable();
  FillEdgeColumns();
  PlanFastPath(options);
}

CResize::~CResize() = default;

void CResize::PlanFastPath(const EvaluationOptions& options) {
  Require(!options.forceSimd || SimdLevelAvailable(options.simd),
          "this processor lacks the instruction set asked for");
  if (options.literal || LiteralRequestedByEnvironment()) return;
  const PlanView plan{srcPixels, srcWidth, srcHeight, channels, dstWidth, dstHeight,
                      radiusX, radiusY, weightsX, weightsY, srcPosX, srcPosY};
  fastPath = FastPath::Create(plan, options.order, options.forceSimd ? options.simd : BestSimdLevel(),
                              options.impulseAxes);
}

EvaluationOrder CResize::FastOrder() const { return fastPath->Order(); }
SimdLevel CResize::FastSimdLevel() const { return fastPath->Level(); }
SecondPass CResize::FastSecondPass() const { return fastPath->Mode(); }
bool CResize::FastGathersAcross() const { return fastPath->GathersAcross(); }
bool CResize::FastGathersDown() const { return fastPath->GathersDown(); }

// A record depends on its coordinate c only through the double
// floor(c) - c and on the table's radius, scale and kernel, which are the
// same for every record: positions whose offsets have the same bits get the
// same record, so each distinct one is computed once and copied to the
// others. Scaling by a simple factor leaves a handful of distinct offsets
// (50 %, 25 % and 200 % leave one to three per axis).
void CResize::BuildWeights(int32_t count, int32_t* table, double scale,
                           int32_t radius, const double* coords) {
  const KernelFunction kernel = kernelTable[kernelKind];
  const double i0Beta =
      kernelKind == static_cast<int32_t>(ResizeKernel::Kaiser) ? BesselI0(kaiserBeta) : 0.0;
  const int32_t taps = 2 * radius;
  std::unordered_map<uint64_t, const int32_t*> built;
  for (int32_t i = 0; i < count; ++i) {
    const double c = coords[i];
    const double offset = std::floor(c) - c;
    int32_t* record = table + static_cast<ptrdiff_t>(i) * taps;
    const auto found = built.emplace(OffsetBits(offset), record);
    if (!found.second) {
      std::copy(found.first->second, found.first->second + taps, record);
      continue;
    }
    // Distance from c to the first tap, then the step between taps; when
    // reducing, both in destination pixels so the kernel is stretched by
    // the scale.
    double t = offset - static_cast<double>(radius - 1);
    double step = 1.0;
    if (scale > 1.0) {
      t = t / scale;
      step = 1.0 / scale;
    }
    double sum = 0.0;
    for (int32_t j = 0; j < taps; ++j) {
      const double value = kernel(radius, t, kaiserBeta, i0Beta);
      kernelSamples[static_cast<size_t>(j)] = value;
      sum += value;
      t += step;  // repeated addition, not j * step: the weights depend on it
    }
    const double norm = 1.0 / sum;
    for (int32_t j = 0; j < taps; ++j) {
      const double v = norm * kernelSamples[static_cast<size_t>(j)] * static_cast<double>(WeightOne);
      record[j] = RoundWeight(v);
    }
  }
}

void CResize::FillClampTable() {
  clampBlock.assign(ClampBlockBytes, 0);
  clampTable = clampBlock.data() + ClampOffset;
  uint8_t* entries = clampBlock.data() + ClampOffset;
  for (int32_t index = ClampLowest; index <= ClampHighest; ++index) {
    entries[index] = static_cast<uint8_t>(std::clamp(index, 0, 255));
  }
}

// A column is flagged when its window starts left of the source or its last
// tap lies at or beyond the last source column. The test is conservative by
// one column on the right; the clamped evaluation gives the same sums there.
void CResize::FillEdgeColumns() {
  edgeColumns.resize(static_cast<size_t>(dstWidth));
  for (size_t i = 0; i < edgeColumns.size(); ++i) {
    const int64_t first = static_cast<int64_t>(std::floor(srcPosX[i])) - radiusX + 1;
    edgeColumns[i] = (first < 0 || first + tapsX > srcWidth - 1) ? 1 : 0;
  }
}

// Bounds a result (the 64-bit sum shifted right by ResultShift, an arithmetic shift
// that rounds toward minus infinity) to 0..255 through the clamp table; the
// results beyond the table's range take its end values.
uint8_t CResize::Bound(int64_t sum) const {
  const int64_t value = sum >> ResultShift;
  return clampTable[std::clamp<int64_t>(value, ClampLowest, ClampHighest)];
}

}  // namespace velbrook
