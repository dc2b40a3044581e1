// The fast evaluation of a CResize plan: separable passes whose first-pass
// results are shared between neighbouring output pixels, with inner loops
// for the processor's instruction set (RowKernels.h). Its bytes equal the
// literal evaluation's (ResizeRow.cpp): the sums are the same integers,
// only added in another order, and every loop's exactness is proven here at
// construction or the plan is left to the literal path.
//
// Horizontal first: each scratch set keeps a ring of tapsY horizontally
// filtered source rows, slot = source row mod tapsY, tagged with the row it
// holds, so consecutive output rows reuse the rows they share and any order
// of rows stays correct. Vertical first: the source rows of an output row
// are combined down into one row of column sums, which is then filtered
// across; nothing is kept between calls. A reduced height favours the
// second (FastPath.cpp has the measurements).
//
// Impulse axes: where every weight record of an axis is a single tap of
// 1.0 (2048) with zeros elsewhere, as keeping an axis's size always gives,
// that axis's pass only picks one source sample per output position, so it
// is a gather instead of a filter (FastPath.cpp proves the bytes equal).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "velbrook/EvaluationOptions.h"
#include "RowKernels.h"

namespace velbrook {

// The parts of a plan the fast path reads; it keeps the references.
struct PlanView {
  const uint8_t* srcPixels;
  int32_t srcWidth;
  int32_t srcHeight;
  int32_t channels;
  int32_t dstWidth;
  int32_t dstHeight;
  int32_t radiusX;
  int32_t radiusY;
  const std::vector<int32_t>& weightsX;
  const std::vector<int32_t>& weightsY;
  const std::vector<double>& srcPosX;
  const std::vector<double>& srcPosY;
};

class FastPath {
 public:
  // Null when these loops cannot evaluate the plan exactly (weights beyond
  // 16 bits or sums beyond the bounds in RowKernels.h), or when the order
  // asked for would need more memory than a scratch set may hold.
  // `impulses` allows the gathers along impulse axes.
  static std::unique_ptr<FastPath> Create(const PlanView& plan, EvaluationOrder order,
                                          SimdLevel level, bool impulses);

  void ComputeRow(uint8_t* out, int row, int scratchSet);

  EvaluationOrder Order() const { return order_; }
  SimdLevel Level() const { return level_; }
  SecondPass Mode() const { return mode_; }
  bool GathersAcross() const { return !impulseColumns_.empty(); }
  bool GathersDown() const { return !impulseRows_.empty(); }

 private:
  struct Scratch {
    std::vector<int16_t> padded;            // one padded row (RowKernels.h)
    std::vector<int16_t> paddedLo;          // vertical first: lo parts of `padded`'s sums
    std::vector<int32_t> ring;              // horizontal first: tapsY filtered rows
    std::vector<int32_t> ringRows;          // source row held by each ring slot, or -1
    std::vector<const int32_t*> window;     // horizontal first: the rows combined down
    std::vector<const uint8_t*> sourceRows; // vertical first: the source rows combined
    std::vector<int32_t> columnSums;        // vertical first: one combined row
    std::vector<int32_t> rowSums;           // gathering down: one row filtered across
  };

  FastPath(const PlanView& plan, EvaluationOrder order, SimdLevel level, SecondPass mode,
           bool impulses);
  void AllocateScratch(Scratch& scratch) const;
  void HorizontalFirstRow(uint8_t* out, int row, Scratch& scratch) const;
  void SumDown(int row, Scratch& scratch) const;
  void VerticalFirstRow(uint8_t* out, int row, Scratch& scratch) const;
  void CopyRow(uint8_t* out, int row) const;
  void FilterDownGatherAcross(uint8_t* out, int row, Scratch& scratch) const;
  void GatherDownFilterAcross(uint8_t* out, int row, Scratch& scratch) const;

  PlanView plan_;
  EvaluationOrder order_;
  SimdLevel level_;
  SecondPass mode_;
  const RowKernels& kernels_;
  int32_t tapsX_;
  int32_t tapsY_;
  int32_t pairs_;         // pair words per column in pairWeightsX_
  PadLayout layout_;      // of the padded rows
  size_t ringStride_;     // int32 entries per ring row
  std::vector<int32_t> pairWeightsX_; // weightsX as 16-bit pairs (RowKernels.h)
  std::vector<int32_t> pairWeightsY_; // weightsY the same way, radiusY words a record
  std::vector<int32_t> firstColumn_;  // per output column: its first pair in the padded row
  std::vector<int32_t> firstRow_;     // per output row: first source row, unclamped
  // Per output column (row) of an impulse axis, the source column (row) it
  // takes, clamped into the source; empty when that axis filters.
  std::vector<int32_t> impulseColumns_;
  std::vector<int32_t> impulseRows_;
  bool columnsInPlace_ = false;  // impulse columns that are 0, 1, 2, ... srcWidth - 1
  Scratch scratch1_;
  Scratch scratch2_;
};

}  // namespace velbrook
