// The resampling engine over arbitrary small sizes, kernels, radii, β and
// pixels. The literal evaluation is the reference: evaluated on both scratch
// sets, in two orders, with guard bytes after every row, it must give the
// same rows, reproduce the source for equal sizes and give rows of equal
// pixels for a source one pixel wide. Every fast path (both evaluation
// orders, every instruction set this processor has) must then give the same
// bytes, with rows asked for forwards, backwards and in an order taken from
// the input, on scratch sets that keep what earlier rows left in them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

#include "ByteReader.h"
#include "FuzzCheck.h"
#include "velbrook/CResize.h"

using velbrook::CResize;
using velbrook::EvaluationOptions;
using velbrook::EvaluationOrder;
using velbrook::ResizeKernelCount;
using velbrook::SimdLevel;
using velbrook::SimdLevelAvailable;

namespace {

// Small enough that the bounded run of 20 000 inputs, each evaluated by the
// literal path and six fast ones under the sanitizers, takes about a minute;
// radius 6 over a reduction of 12 to 1 is still 144 taps an axis, and 6 is
// the largest radius the module uses.
constexpr int32_t kMaxSource = 12;
constexpr int32_t kMaxDestination = 16;
constexpr int32_t kMaxRadius = 6;
// The module passes β of 5, 10 and 12; the range covers them with margin.
constexpr double kBetaStep = 0.25;  // 256 steps: 0 to 63.75

constexpr int32_t kChannels[] = {1, 3, 4};

constexpr size_t kGuardBytes = 16;
constexpr uint8_t kGuard = 0x5A;

using Rows = std::vector<std::vector<uint8_t>>;

// The rows in `order` on `scratchSet`, each into a buffer with guard bytes
// after it, filed by row number.
Rows Render(CResize& resizer, const std::vector<int32_t>& order,
            int scratchSet) {
  const size_t rowBytes = static_cast<size_t>(resizer.DstRowBytes());
  Rows rows(order.size());
  for (int32_t row : order) {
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

struct Orders {
  std::vector<int32_t> forward, backward, shuffled;
};

Orders RowOrders(int32_t height, ByteReader& in) {
  Orders orders;
  orders.forward.resize(static_cast<size_t>(height));
  std::iota(orders.forward.begin(), orders.forward.end(), 0);
  orders.backward.assign(orders.forward.rbegin(), orders.forward.rend());
  orders.shuffled = orders.forward;
  for (size_t i = orders.shuffled.size(); i > 1; --i) {
    std::swap(orders.shuffled[i - 1], orders.shuffled[in.Byte() % i]);
  }
  return orders;
}

void CheckLiteralInvariants(const Rows& rows, const std::vector<uint8_t>& source,
                            int32_t srcWidth, int32_t srcHeight,
                            int32_t dstWidth, int32_t dstHeight,
                            int32_t channels) {
  if (srcWidth == dstWidth && srcHeight == dstHeight) {
    const size_t rowBytes = static_cast<size_t>(srcWidth * channels);
    for (size_t row = 0; row < rows.size(); ++row) {
      Require(std::memcmp(rows[row].data(), source.data() + row * rowBytes,
                          rowBytes) == 0,
              "equal sizes reproduce the source");
    }
  }
  if (srcWidth == 1) {
    const size_t pixel = static_cast<size_t>(channels);
    for (const std::vector<uint8_t>& row : rows) {
      for (size_t x = pixel; x < row.size(); x += pixel) {
        Require(std::memcmp(row.data(), row.data() + x, pixel) == 0,
                "a source one pixel wide gives rows of equal pixels");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const int32_t srcWidth = 1 + in.Below(kMaxSource);
  const int32_t srcHeight = 1 + in.Below(kMaxSource);
  const int32_t dstWidth = 1 + in.Below(kMaxDestination);
  const int32_t dstHeight = 1 + in.Below(kMaxDestination);
  const int32_t radius = 1 + in.Below(kMaxRadius);
  const int32_t channels = kChannels[in.Below(3)];
  const int32_t kind = in.Below(ResizeKernelCount);
  const double beta = in.Byte() * kBetaStep;
  const Orders orders = RowOrders(dstHeight, in);
  const std::vector<uint8_t> source = in.Fill(
      static_cast<size_t>(srcWidth) * static_cast<size_t>(srcHeight) *
      static_cast<size_t>(channels));

  EvaluationOptions literal;
  literal.literal = true;
  CResize reference(srcWidth, srcHeight, source.data(), dstWidth, dstHeight,
                    radius, channels, kind, beta, literal);
  const Rows expected = Render(reference, orders.forward, 1);
  Require(Render(reference, orders.backward, 2) == expected,
          "the literal path's scratch sets and row order change nothing");
  CheckLiteralInvariants(expected, source, srcWidth, srcHeight, dstWidth,
                         dstHeight, channels);

  const EvaluationOrder evaluationOrders[] = {EvaluationOrder::HorizontalFirst,
                                              EvaluationOrder::VerticalFirst};
  for (EvaluationOrder order : evaluationOrders) {
    for (SimdLevel level : velbrook::SimdLevels) {
      if (!SimdLevelAvailable(level)) continue;
      EvaluationOptions fast;
      fast.order = order;
      fast.forceSimd = true;
      fast.simd = level;
      CResize resizer(srcWidth, srcHeight, source.data(), dstWidth, dstHeight,
                      radius, channels, kind, beta, fast);
      Require(Render(resizer, orders.forward, 1) == expected,
              "the fast path equals the literal one, rows forwards");
      Require(Render(resizer, orders.shuffled, 2) == expected,
              "the fast path equals the literal one, rows shuffled");
      Require(Render(resizer, orders.backward, 1) == expected,
              "the fast path equals the literal one, rows backwards after "
              "forwards on the same scratch set");
    }
  }
  return 0;
}
