// CResize: resamples an image of interleaved 8-bit samples (1, 3 or 4 per
// pixel) to new pixel dimensions with a windowed-sinc kernel in fixed-point
// integers.
// The engine's own class, for the module and the tests that look into the
// plan; programs of others use the opaque velbrook::Resampler
// (<velbrook/Resampler.h>), whose layout does not follow this one.
//
// The constructor is the plan: all floating-point geometry, every kernel
// evaluation and the integer weight tables. ComputeRow is the execution: it
// only reads the plan and writes one scratch set and the caller's row. Who
// evaluates which rows on which thread is the caller's business; the two
// scratch sets let two threads evaluate rows at the same time.
//
// Not for: owning the source (the caller keeps it valid and unchanged for the
// object's lifetime), colour management, or any other sample depth.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "velbrook/EvaluationOptions.h"
#include "velbrook/ResizeKernel.h"

namespace velbrook {

class FastPath;

class CResize {
 public:
  // Throws std::invalid_argument for sizes or a radius below 1, channels
  // other than 1, 3 or 4, a kernelKind that is not a ResizeKernel, or a forced
  // instruction set this processor lacks. The fast path is used unless the
  // options or VELBROOK_LITERAL=1 in the environment ask for the literal one
  // (or the plan is beyond the fast path's exactness bounds).
  CResize(int32_t srcWidth, int32_t srcHeight, const uint8_t* srcPixels,
          int32_t dstWidth, int32_t dstHeight, int32_t baseRadius,
          int32_t channels, int32_t kernelKind /* ResizeKernel */,
          double kaiserBeta, const EvaluationOptions& options = EvaluationOptions());
  CResize(const CResize&) = delete;
  CResize& operator=(const CResize&) = delete;
  ~CResize();

  // Writes output row `row` (0 <= row < destination height): exactly
  // dstWidth x channels bytes at `out`. scratchSet 1 selects scratch set 1,
  // any other value set 2. Calls that overlap in time must use different
  // sets; any sequence of rows is allowed on either.
  void ComputeRow(unsigned char* out, int row, int scratchSet);

  // The kernels: pure functions of their arguments, zero for |x| >= a.
  static double LanczosKernel(int32_t a, double x);
  static double BlackmanKernel(int32_t a, double x);
  static double BlackmanHarrisKernel(int32_t a, double x);
  static double KaiserKernel(int32_t a, double x, double beta, double i0Beta);

  // Read access to the plan, for tests and tools.
  double ScaleX() const { return scaleX; }
  double ScaleY() const { return scaleY; }
  int32_t BaseRadius() const { return baseRadius; }
  int32_t RadiusX() const { return radiusX; }
  int32_t RadiusY() const { return radiusY; }
  int32_t TapsX() const { return tapsX; }
  int32_t TapsY() const { return tapsY; }
  int32_t DstWidth() const { return dstWidth; }
  int32_t DstHeight() const { return dstHeight; }
  int32_t DstRowBytes() const { return dstRowBytes; }
  int32_t Channels() const { return channels; }
  const std::vector<int32_t>& WeightsX() const { return weightsX; }
  const std::vector<int32_t>& WeightsY() const { return weightsY; }
  const std::vector<uint8_t>& EdgeColumns() const { return edgeColumns; }
  const std::vector<double>& SrcPosX() const { return srcPosX; }
  const std::vector<double>& SrcPosY() const { return srcPosY; }
  size_t RowSumEntries() const { return rowSums1[0].size(); }
  // The clamp table's entry for a signed result, index -348 to 639.
  uint8_t ClampEntry(int32_t index) const { return clampTable[index]; }
  // The evaluation in use: literal, or the fast path's order, instruction
  // set and second pass, and whether it gathers instead of filtering across
  // (every column record an impulse) or down (every row record).
  bool UsesFastPath() const { return fastPath != nullptr; }
  EvaluationOrder FastOrder() const;
  SimdLevel FastSimdLevel() const;
  SecondPass FastSecondPass() const;
  bool FastGathersAcross() const;
  bool FastGathersDown() const;

 private:
  using KernelFunction = double (*)(int32_t a, double x, double beta,
                                    double i0Beta);
  using RowSums = std::array<std::vector<int32_t>, 4>;

  static const KernelFunction kernelTable[ResizeKernelCount];

  void BuildWeights(int32_t count, int32_t* table, double scale,
                    int32_t radius, const double* coords);
  void FillClampTable();
  void FillEdgeColumns();
  void PlanFastPath(const EvaluationOptions& options);

  template <size_t Channels>
  void ComputeLiteralRow(unsigned char* out, int row,
                         std::vector<const uint8_t*>& rowPtrs,
                         RowSums& rowSums);
  template <size_t Channels>
  void ComputePixel(int column, int row, double srcX,
                    const std::vector<const uint8_t*>& rowPtrs,
                    uint8_t* pixel, RowSums& rowSums) const;
  uint8_t Bound(int64_t sum) const;

  double scaleX;
  double scaleY;
  int32_t baseRadius;
  int32_t radiusX;
  int32_t radiusY;
  int32_t tapsX;
  int32_t tapsY;
  int32_t dstWidth;
  int32_t dstHeight;
  int32_t dstRowBytes;
  int32_t channels;
  std::vector<int32_t> weightsX;
  std::vector<int32_t> weightsY;
  const uint8_t* srcPixels;
  int32_t srcWidth;
  int32_t srcHeight;
  RowSums rowSums1;
  RowSums rowSums2;
  std::vector<const uint8_t*> rowPtrs1;
  std::vector<const uint8_t*> rowPtrs2;
  const uint8_t* clampTable = nullptr;
  std::vector<uint8_t> clampBlock;
  std::vector<double> kernelSamples;
  int32_t kernelKind;
  double kaiserBeta;
  std::vector<uint8_t> edgeColumns;
  std::vector<double> srcPosX;
  std::vector<double> srcPosY;
  std::unique_ptr<FastPath> fastPath;
};

}  // namespace velbrook
