// The whole scripted resize through the loadable module and our host:
// "Stp1", the document resized, "Stp2". The module's output must equal the
// engine's for the radius and beta that the sharpness and width ratio pick.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "ModuleRun.h"

namespace {

using moduletest::EngineResize;
using moduletest::ModuleRun;
using moduletest::Status;
using moduletest::TestImage;

// Not one of the table's codes. It must give radius 6 and beta 10.0 at any width ratio tried here,
// whereas an absent sharpness behaves as Normal.
constexpr OSType kUnknownSharpness = FourCC("Xyzw");
// Pixels that still hold this value after a failed or cancelled Stp2 show that the step did not
// write them.
constexpr uint8_t kFill = 7;  // what the resized document holds before Stp2

struct ResizeCase {
  const char* name;
  int32_t sw, sh, dw, dh;
  std::optional<OSType> sharpness;  // none: "Ksrp" absent
  int32_t radius;                   // what the module must choose
  double beta;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the struct's raw bytes.
void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }

// The fixture holds no state. Each case builds its own ModuleRun, so a capture left by one case
// cannot reach the next.
class ScriptedResize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ScriptedResize, EqualsTheEngineForTheChosenKernel) {
  const ResizeCase& c = GetParam();
  ModuleRun run;
  ASSERT_TRUE(run.loaded) << run.module.error();
  const std::vector<uint8_t> source = TestImage(c.sw, c.sh);
  run.Load(source, c.sw, c.sh);

  // ASSERT here, since without a capture the checks on the second step would say nothing about the
  // kernel.
  const auto first = run.Run(kActionFirstStep);
  ASSERT_EQ(first.result, noErr);
  EXPECT_EQ(Status(first), kStatusOK);
  EXPECT_TRUE(first.Clean());
  EXPECT_EQ(run.host.LiveBuffers(), 1);  // the capture, kept for Stp2

  // After this the source pixels are gone from the document, so Stp2 can only get them from the
  // captured buffer.
  run.host.document().Resize(c.dw, c.dh, kFill);
  const auto second = run.Run(kActionSecondStep, c.sharpness);
  ASSERT_EQ(second.result, noErr);
  EXPECT_EQ(Status(second), kStatusOK);
  EXPECT_TRUE(second.Clean());
  EXPECT_EQ(run.host.LiveBuffers(), 0);  // consumed
  // Width 0 in the record goes with the released buffer: the record no longer describes an image
  // that a later Stp2 could render.
  EXPECT_EQ(run.Record().width, 0);
  EXPECT_TRUE(run.host.document().pixels() ==
              EngineResize(source, c.sw, c.sh, c.dw, c.dh, c.radius, c.beta));
}

// Radius and beta are written out by hand from the sharpness table, not taken from ChooseKernel,
// so a wrong choice in the module shows up as different pixels. QuarterReduction, for example, is
// 24 / 97, 24 percent, and Normal at 100 or less takes radius 4.
const ResizeCase kResizeCases[] = {
    // Halving: percent 50.
    {"SmootherHalf", 64, 48, 32, 24, kSharpnessSmoother, 3, 12.0},
    {"NormalHalf", 64, 48, 32, 24, kSharpnessNormal, 4, 10.0},
    {"SharperHalf", 64, 48, 32, 24, kSharpnessSharper, 6, 5.0},
    {"DefaultIsNormal", 64, 48, 32, 24, std::nullopt, 4, 10.0},
    {"UnknownSharpness", 64, 48, 32, 24, kUnknownSharpness, 6, 10.0},
    {"UnknownEnlarging", 20, 16, 50, 40, kUnknownSharpness, 6, 10.0},
    // Enlarging always takes radius 6.
    {"SmootherEnlarge", 30, 20, 75, 50, kSharpnessSmoother, 6, 12.0},
    {"NormalEnlarge", 30, 20, 75, 50, kSharpnessNormal, 6, 10.0},
    {"SharperEnlarge", 30, 20, 75, 50, kSharpnessSharper, 6, 5.0},
    {"EqualSizes", 40, 30, 40, 30, kSharpnessNormal, 4, 10.0},
    {"QuarterReduction", 97, 61, 24, 15, kSharpnessNormal, 4, 10.0},
    // Only the widths choose the radius.
    {"NarrowerTaller", 60, 40, 30, 90, kSharpnessNormal, 4, 10.0},
    {"WiderShorter", 40, 60, 80, 30, kSharpnessNormal, 6, 10.0},
    {"SameWidthDoubleHeight", 1000, 4, 1000, 8, kSharpnessNormal, 4, 10.0},
    // The percent thresholds, in single precision: 1009/1000 is 100.
    {"Width1009Is100", 1000, 3, 1009, 3, kSharpnessNormal, 4, 10.0},
    {"Width1010Is101", 1000, 3, 1010, 3, kSharpnessNormal, 6, 10.0},
    {"Width500Smoother", 1000, 3, 500, 3, kSharpnessSmoother, 3, 12.0},
    {"Width500Normal", 1000, 3, 500, 3, kSharpnessNormal, 4, 10.0},
    {"Width500Sharper", 1000, 3, 500, 3, kSharpnessSharper, 6, 5.0},
    // One-pixel sides, and a last band of one row (41 = 20 + 20 + 1).
    {"OnePixelWide", 1, 30, 1, 41, kSharpnessNormal, 4, 10.0},
    {"OneRowSource", 30, 1, 15, 41, kSharpnessNormal, 4, 10.0},
};

// The names become part of the test names, so they have to be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptedResize, ::testing::ValuesIn(kResizeCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Output requests of one Stp2, in order.
std::vector<Rect> OutputBands(const velbrook::host::Host& host) {
  // The host logs the requests of both steps in one list. Callers clear the log after Stp1, or its
  // input requests would be counted as bands.
  std::vector<Rect> bands;
  for (const auto& call : host.Advances()) bands.push_back(call.outRect);
  return bands;
}

bool Same(const Rect& a, const Rect& b) {
  // The edges are compared one by one because Rect is a plain struct without an equality operator
  // of its own here.
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom &&
         a.right == b.right;
}

// Runs Stp1 on a w x h source and resizes the document to dw x dh.
void Capture(ModuleRun& run, int32_t w, int32_t h, int32_t dw, int32_t dh) {
  // GoogleTest's ASSERT macros return from the enclosing function, which therefore has to be void.
  // A failure leaves this helper early and is recorded, but the calling test goes on.
  run.Load(TestImage(w, h), w, h);
  ASSERT_EQ(run.Run(kActionFirstStep).result, noErr);
  run.host.document().Resize(dw, dh, kFill);
  // Drops the requests and progress reports of Stp1, so that the tests' counts are those of Stp2
  // alone.
  run.host.ClearLog();
}

TEST(RenderStep, RequestsBandsOfTwentyRowsWithProgressBeforeEach) {
  ModuleRun run;
  ASSERT_TRUE(run.loaded);
  // 45 rows make bands of 20, 20 and 5. Rect lists top, left, bottom, right, with bottom and right
  // exclusive.
  Capture(run, 30, 90, 16, 45);
  const auto second = run.Run(kActionSecondStep);
  ASSERT_EQ(second.result, noErr);
  const std::vector<Rect> bands = OutputBands(run.host);
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_TRUE(Same(bands[0], Rect{0, 0, 20, 16}));
  EXPECT_TRUE(Same(bands[1], Rect{20, 0, 40, 16}));
  EXPECT_TRUE(Same(bands[2], Rect{40, 0, 45, 16}));
  const auto& progress = run.host.Progress();
  ASSERT_EQ(progress.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // Reports 0, 20 and 40: the rows finished before the band, so the total of 45 is never
    // reported as done.
    EXPECT_EQ(progress[i].done, static_cast<int32_t>(20 * i));
    EXPECT_EQ(progress[i].total, 45);
  }
  // What the step leaves in the record: three planes, no further output.
  const FilterRecord& record = run.host.record();
  EXPECT_TRUE(Same(record.outRect, Rect{0, 0, 0, 0}));
  EXPECT_TRUE(record.wantsAbsolute);
  EXPECT_EQ(record.outLoPlane, 0);
  EXPECT_EQ(record.outHiPlane, 2);
}

TEST(RenderStep, RectangleEndingAtTheLastCoordinateDoesNotWrap) {
  ModuleRun run;
  ASSERT_TRUE(run.loaded);
  // 32767 - 32700 leaves 67 rows, in bands starting at 32700, 32720, 32740 and 32760. The last
  // start plus 20 is 32780, more than a 16-bit coordinate holds, so the end must be limited to the
  // rectangle before it is narrowed.
  constexpr int16_t kTop = 32700;
  const std::vector<uint8_t> source = TestImage(2, 32767);
  run.Load(source, 2, 32767);
  run.host.SetFilterRect(Rect{kTop, 0, 32767, 2});
  ASSERT_EQ(run.Run(kActionFirstStep).result, noErr);
  run.host.ClearLog();
  const auto second = run.Run(kActionSecondStep);
  ASSERT_EQ(second.result, noErr);
  const std::vector<Rect> bands = OutputBands(run.host);
  ASSERT_EQ(bands.size(), 4u);
  EXPECT_EQ(bands.back().top, 32760);
  EXPECT_EQ(bands.back().bottom, 32767);
  // Equal sizes reproduce the capture, which began at row kTop.
  const size_t from = static_cast<size_t>(kTop) * 2 * 3;
  // Offset 32700 * 2 * 3 is the same in both images, because the document was not resized between
  // the steps.
  EXPECT_TRUE(std::equal(source.begin() + static_cast<ptrdiff_t>(from), source.end(),
                         run.host.document().pixels().begin() +
                             static_cast<ptrdiff_t>(from)));
}

TEST(RenderStep, AbortAtTheFirstBandWritesNothingAndReleasesTheCapture) {
  ModuleRun run;
  ASSERT_TRUE(run.loaded);
  Capture(run, 30, 30, 15, 15);
  // Stp1 has already polled for an abort, so its calls are added: the fault then hits the first
  // poll of Stp2.
  run.host.InjectFault({velbrook::host::Callback::kAbortProc,
                        run.host.Count(velbrook::host::Callback::kAbortProc) + 1});
  const auto second = run.Run(kActionSecondStep);
  EXPECT_EQ(second.result, userCanceledErr);
  // The answer's status stays OK although the step was cancelled. The cancellation is reported
  // through the result slot alone.
  EXPECT_EQ(Status(second), kStatusOK);
  EXPECT_TRUE(second.Clean());
  EXPECT_TRUE(Same(run.host.record().outRect, Rect{0, 0, 0, 0}));
  // One request but no progress report: the poll comes after the band is requested and before its
  // progress and rendering.
  EXPECT_EQ(run.host.Advances().size(), 1u);
  EXPECT_TRUE(run.host.Progress().empty());
  EXPECT_EQ(run.host.LiveBuffers(), 0);
  EXPECT_TRUE(run.host.document().pixels() ==
              std::vector<uint8_t>(15 * 15 * 3, kFill));
}

TEST(RenderStep, HostErrorAtTheThirdBandKeepsTwoBandsAndReleasesTheCapture) {
  ModuleRun run;
  ASSERT_TRUE(run.loaded);
  const std::vector<uint8_t> source = TestImage(20, 90);
  Capture(run, 20, 90, 10, 45);
  // The third request of Stp2 fails, at rows 40 to 44. The two bands before it are already in the
  // document and are not taken back.
  run.host.InjectFault({velbrook::host::Callback::kAdvanceState,
                        run.host.Count(velbrook::host::Callback::kAdvanceState) + 3,
                        memFullErr});
  const auto second = run.Run(kActionSecondStep);
  EXPECT_EQ(second.result, memFullErr);
  EXPECT_EQ(Status(second), kStatusOK);
  EXPECT_TRUE(second.Clean());
  EXPECT_EQ(run.host.LiveBuffers(), 0);
  const auto expected = EngineResize(source, 20, 90, 10, 45, 4, 10.0);
  const auto& pixels = run.host.document().pixels();
  // 40 rows of 10 pixels are 1200 bytes. The remaining 150, the five rows of the refused band,
  // must still be fill.
  const size_t written = 40 * 10 * 3;
  EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + written, pixels.begin()));
  EXPECT_TRUE(std::all_of(pixels.begin() + written, pixels.end(),
                          [](uint8_t v) { return v == kFill; }));
}

TEST(RenderStep, EmptyRectangleEndsWithZeroAndReleasesTheCapture) {
  ModuleRun run;
  ASSERT_TRUE(run.loaded);
  // The capture is a valid 12 x 12 image and only the target has no rows. That counts as success,
  // unlike a missing capture, and still uses the capture up.
  Capture(run, 12, 12, 12, 0);
  const auto second = run.Run(kActionSecondStep);
  EXPECT_EQ(second.result, noErr);
  EXPECT_TRUE(second.Clean());
  EXPECT_TRUE(run.host.Advances().empty());
  EXPECT_EQ(run.host.LiveBuffers(), 0);
}

// A second step with nothing to render reports filterBadParameters, answers
// "OK  " and leaves the document alone.
void ExpectNoCapture(ModuleRun& run) {
  // The 9 x 9 document gives the step somewhere to draw, so an untouched fill means that it
  // refused, not that there was no room.
  run.host.document().Resize(9, 9, kFill);
  run.host.ClearLog();
  const auto second = run.Run(kActionSecondStep);
  EXPECT_EQ(second.result, filterBadParameters);
  EXPECT_EQ(Status(second), kStatusOK);
  EXPECT_TRUE(second.Clean());
  // The missing capture is noticed before any band is requested from the host.
  EXPECT_TRUE(run.host.Advances().empty());
  EXPECT_EQ(run.host.LiveBuffers(), 0);
  EXPECT_TRUE(run.host.document().pixels() == std::vector<uint8_t>(9 * 9 * 3, kFill));
}

TEST(RenderStep, WithoutAnyCaptureFailsWithBadParameters) {
  ModuleRun run;
  ASSERT_TRUE(run.loaded);
  ExpectNoCapture(run);
}

TEST(RenderStep, ConsumedCaptureCannotBeRenderedTwice) {
  ModuleRun run;
  ASSERT_TRUE(run.loaded);
  Capture(run, 12, 12, 6, 6);
  ASSERT_EQ(run.Run(kActionSecondStep).result, noErr);
  ExpectNoCapture(run);
}

TEST(CaptureStep, CopiesTheRectangleRowByRowWithProgress) {
  ModuleRun run;
  ASSERT_TRUE(run.loaded);
  const std::vector<uint8_t> source = TestImage(20, 12);
  run.Load(source, 20, 12);
  // Top 3, left 5, bottom 10, right 17. The four values differ, so swapped edges or a lost offset
  // cannot pass unnoticed.
  const Rect area{3, 5, 10, 17};  // 7 rows of 12 pixels, not at the origin
  run.host.SetFilterRect(area);
  const auto first = run.Run(kActionFirstStep);
  ASSERT_EQ(first.result, noErr);
  EXPECT_TRUE(first.Clean());

  const auto& progress = run.host.Progress();
  ASSERT_EQ(progress.size(), 7u);
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(progress[static_cast<size_t>(i)].done, i);
    EXPECT_EQ(progress[static_cast<size_t>(i)].total, 7);
    const Rect asked = run.host.Advances()[static_cast<size_t>(i)].inRect;
    // One request per row, each one row high: the first is rows 3 to 4, the last 9 to 10, bottom
    // exclusive.
    EXPECT_TRUE(Same(asked, Rect{static_cast<int16_t>(3 + i), 5,
                                 static_cast<int16_t>(4 + i), 17}));
  }
  EXPECT_TRUE(Same(run.host.record().inRect, Rect{0, 0, 0, 0}));
  EXPECT_EQ(run.host.record().inputRate, 0x10000);

  const StoredImage image = run.Record();
  ASSERT_EQ(image.width, 12);
  ASSERT_EQ(image.height, 7);
  const uint8_t* captured = run.host.BufferBytes(image.bufferID);
  ASSERT_NE(captured, nullptr);
  for (int32_t y = 0; y < 7; ++y) {
    // Captured row y is source row y + 3 from column 5. For y = 0 that is byte (3 * 20 + 5) * 3 =
    // 195. The capture itself has no padding: its rows follow each other every 36 bytes.
    const uint8_t* from = source.data() + (static_cast<size_t>(y + 3) * 20 + 5) * 3;
    EXPECT_EQ(std::memcmp(captured + y * 12 * 3, from, 12 * 3), 0) << "row " << y;
  }
}

TEST(CaptureStep, AbortAtTheFirstRowCopiesNothingAndHoldsNoBuffer) {
  ModuleRun run;
  ASSERT_TRUE(run.loaded);
  run.Load(TestImage(8, 8), 8, 8);
  run.host.InjectFault({velbrook::host::Callback::kAbortProc, 1});
  const auto first = run.Run(kActionFirstStep);
  EXPECT_EQ(first.result, userCanceledErr);
  EXPECT_TRUE(first.Clean());
  EXPECT_EQ(run.host.Advances().size(), 1u);
  EXPECT_TRUE(run.host.Progress().empty());
  EXPECT_TRUE(Same(run.host.record().inRect, Rect{0, 0, 0, 0}));
  // The buffer is allocated before the first row is requested, so a cancelled capture has one to
  // give back.
  EXPECT_EQ(run.host.LiveBuffers(), 0);
  ExpectNoCapture(run);
}

// A capture that stops part way must not leave rows the host never sent
// for a later Stp2 to put into the document.
TEST(CaptureStep, IncompleteCaptureIsReleased) {
  struct Stop {
    const char* name;
    velbrook::host::Fault fault;
    OSErr result;
  };
  // The fifth poll or request comes after four of the eight rows, so the buffer is half filled
  // when the step stops. A host error such as -1234 must come back unchanged, while a buffer that
  // cannot be addressed is reported as memFullErr.
  const Stop stops[] = {
      {"abort", {velbrook::host::Callback::kAbortProc, 5}, userCanceledErr},
      {"host error", {velbrook::host::Callback::kAdvanceState, 5, -1234}, -1234},
      {"no buffer address", {velbrook::host::Callback::kLockBuffer, 1}, memFullErr},
  };
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.name);
    ModuleRun run;
    ASSERT_TRUE(run.loaded);
    run.Load(TestImage(8, 8), 8, 8);
    run.host.InjectFault(stop.fault);
    const auto first = run.Run(kActionFirstStep);
    EXPECT_EQ(first.result, stop.result);
    EXPECT_EQ(Status(first), kStatusOK);
    EXPECT_TRUE(first.Clean());
    EXPECT_EQ(run.host.LiveBuffers(), 0);
    // Runs on the same module and host as the failed capture, since what matters is the state that
    // this capture left in the record.
    ExpectNoCapture(run);
  }
}

TEST(CaptureStep, RefusedAllocationLeavesNothingToRender) {
  ModuleRun run;
  ASSERT_TRUE(run.loaded);
  run.Load(TestImage(8, 8), 8, 8);
  run.host.InjectFault({velbrook::host::Callback::kAllocateBuffer, 1, memFullErr});
  const auto first = run.Run(kActionFirstStep);
  EXPECT_EQ(first.result, memFullErr);
  // Allocation comes first: when it is refused, no row is asked for.
  EXPECT_TRUE(run.host.Advances().empty());
  ExpectNoCapture(run);
}

TEST(CaptureStep, NewCaptureFreesTheHeldOne) {
  ModuleRun run;
  ASSERT_TRUE(run.loaded);
  run.Load(TestImage(8, 8), 8, 8);
  ASSERT_EQ(run.Run(kActionFirstStep).result, noErr);
  // Read before the next Stp1, which overwrites the record with the new capture.
  const BufferID old = run.Record().bufferID;
  // Another size and seed, so the record's width and height tell the new capture from the old one.
  run.Load(TestImage(5, 6, 2), 5, 6);
  ASSERT_EQ(run.Run(kActionFirstStep).result, noErr);
  EXPECT_FALSE(run.host.BufferIsLive(old));
  EXPECT_EQ(run.host.LiveBuffers(), 1);
  EXPECT_EQ(run.Record().width, 5);
  EXPECT_EQ(run.Record().height, 6);
}

// A zero-row capture gets a buffer that is never addressed; it still counts
// as held and the next capture gives it back instead of allocating over it.
TEST(CaptureStep, BufferNeverAddressedIsNotLeaked) {
  ModuleRun run;
  ASSERT_TRUE(run.loaded);
  run.Load({}, 8, 0);
  ASSERT_EQ(run.Run(kActionFirstStep).result, noErr);
  EXPECT_TRUE(run.host.Advances().empty());
  // Has to hold for the last check to mean anything: with no buffer held here, a final count of 1
  // would not show that one was freed.
  ASSERT_EQ(run.host.LiveBuffers(), 1);
  run.Load(TestImage(8, 8), 8, 8);
  ASSERT_EQ(run.Run(kActionFirstStep).result, noErr);
  // Two would mean that the zero-row buffer was forgotten when the record was overwritten.
  EXPECT_EQ(run.host.LiveBuffers(), 1);
}

}  // namespace
