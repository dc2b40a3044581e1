// How a CResize evaluates its rows. Every choice gives the same bytes; the
// options exist so tests can compare the paths and anyone can force the
// literal one (also with the environment variable VELBROOK_LITERAL=1).
#pragma once

#include <cstdint>

#include "velbrook/SimdLevel.h"

namespace velbrook {

enum class EvaluationOrder : int32_t {
  Automatic,        // the cheaper of the two for this plan
  HorizontalFirst,  // filter source rows across, keep them, then combine down
  VerticalFirst,    // combine source rows down, then filter across
};

struct EvaluationOptions {
  bool literal = false;  // each pixel by itself, as the evaluation is defined
  EvaluationOrder order = EvaluationOrder::Automatic;
  // Gather instead of filtering along an axis whose every weight record is
  // one tap of 1.0 (FastPath.h); off only to test the filtering loops there.
  bool impulseAxes = true;
  bool forceSimd = false;  // use `simd` instead of the best level available
  SimdLevel simd = SimdLevel::Scalar;
};

}  // namespace velbrook
