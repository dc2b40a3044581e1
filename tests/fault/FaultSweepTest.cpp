// The fault sweep: every script runs once without a fault, then once for
// every callback that can fail and every call of it that the fault-free run
// made, with that one call failing, and once more with that call and every
// later one of the callback failing. After each run our host's accounts must
// show nothing locked and nothing leaked, the result slot must tell the
// failure (userCanceledErr for an abort), and the document must hold either what it held or
// whole bands of the fault-free result. The figures are printed per script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "BandSchedule.h"
#include "RenderStep.h"
#include "ScriptRun.h"
#include "ScriptingCodes.h"

namespace fault {
namespace {

using velbrook::BandRows;
using velbrook::host::Callback;
using velbrook::host::Fault;

// A code that nothing in the module produces itself, so finding it in the
// result slot shows that the host's failure was passed on unchanged.
constexpr OSErr kInjectedError = -4242;

const OSType kStp1 = kActionFirstStep;
const OSType kStp2 = kActionSecondStep;

std::vector<Script> Scripts() {
  return {
      {"resize", 30, 25,
       {Command(kStp1), ResizeTo(17, 45), Command(kStp2, kSharpnessSharper)}},
      {"two first steps", 30, 25,
       {Command(kStp1), Command(kStp1), ResizeTo(41, 21), Command(kStp2)}},
      // The same sharpness twice: when the first cannot start, the second
      // renders the capture, and must write what the first would have.
      {"second step twice", 30, 25,
       {Command(kStp1), ResizeTo(44, 30), Command(kStp2, kSharpnessSmoother),
        Command(kStp2, kSharpnessSmoother, filterBadParameters)}},
      {"clear and version between the steps", 30, 25,
       {Command(kStp1), Command(kActionClear), Command(kActionGetVersion),
        ResizeTo(20, 25), Command(kStp2, FourCC("Xtra"))}},
      {"first step alone", 12, 7, {Command(kStp1)}},
      {"second step alone", 12, 7,
       {Command(kStp2, std::nullopt, filterBadParameters)}},
      {"clear", 12, 7, {Command(kActionClear)}},
      {"version", 12, 7, {Command(kActionGetVersion)}},
      {"unknown action", 12, 7, {Command(FourCC("Zzzz"), kSharpnessSharper)}},
      {"no action", 12, 7, {NoAction()}},
  };
}

Fault FaultAt(Callback callback, int64_t call, bool persistent) {
  Fault fault;
  fault.callback = callback;
  fault.call = call;
  fault.persistent = persistent;
  fault.code = callback == Callback::kAcquireSuite
                   ? velbrook::host::kHostSuiteNotFound
                   : kInjectedError;
  return fault;
}

std::string Describe(const Fault& fault) {
  return std::string(velbrook::host::CallbackName(fault.callback)) + " call " +
         std::to_string(fault.call) + (fault.persistent ? " on" : "");
}

OSType ExpectedStatus(const Step& step) {
  if (step.kind == Step::Kind::kNoAction) return kStatusNoCommand;
  const OSType known[] = {kStp1, kStp2, kActionClear, kActionGetVersion};
  for (OSType action : known) {
    if (step.action == action) return kStatusOK;
  }
  return kStatusUnknown;
}

// What the invocation in which the fault fires must leave in the result
// slot. An abort is the user's cancel; a missing handle or address is memory the
// module could not have; a code is passed on as it came. The acquisition
// code is 32-bit and cannot be, so any non-zero code will do there.
bool ResultTellsFault(const Fault& fault, OSErr result) {
  switch (fault.callback) {
    case Callback::kAbortProc:
      return result == userCanceledErr;
    case Callback::kNewHandle:
    case Callback::kLockHandle:
    case Callback::kLockBuffer:
      return result == memFullErr;
    case Callback::kAcquireSuite:
      return result != noErr;
    default:
      return result == static_cast<OSErr>(fault.code);
  }
}

std::optional<OSType> Status(const velbrook::host::InvocationResult& outcome) {
  if (!outcome.answered || !outcome.answerReadable) return std::nullopt;
  return outcome.answer.Enumerated(kKeyResult);
}

// Each band of the second step's output is what the document held before
// or what the fault-free run wrote there: never a band written in part.
bool OnlyWholeBands(const Invocation& run, const Invocation& reference) {
  const size_t rowBytes = static_cast<size_t>(run.width) * 3u;
  for (int32_t top = 0; top < run.height; top += BandRows) {
    const int32_t rows = std::min(BandRows, run.height - top);
    const size_t offset = static_cast<size_t>(top) * rowBytes;
    const size_t length = static_cast<size_t>(rows) * rowBytes;
    const uint8_t* now = run.documentAfter.data() + offset;
    const bool unchanged =
        std::memcmp(now, run.documentBefore.data() + offset, length) == 0;
    const bool written =
        std::memcmp(now, reference.documentAfter.data() + offset, length) == 0;
    if (!unchanged && !written) return false;
  }
  return true;
}

void CheckInvocation(const Script& script, const Invocation& run,
                     const Invocation& reference, bool beforeFault,
                     const Fault* fault, std::vector<std::string>& problems) {
  const std::string where = "invocation at step " + std::to_string(run.step);
  const velbrook::host::InvocationResult& outcome = run.outcome;
  if (outcome.exceptionEscaped) {
    problems.push_back(where + ": an exception crossed PluginMain");
  }
  if (!outcome.Clean()) {
    problems.push_back(where + ": left " +
                       std::to_string(outcome.lockedHandles) +
                       " handles and " + std::to_string(outcome.lockedBuffers) +
                       " buffers locked, " +
                       std::to_string(outcome.liveDescriptors) +
                       " descriptors alive, " +
                       std::to_string(outcome.misuses) + " misuses");
  }
  if (beforeFault) {
    if (outcome.result != reference.outcome.result ||
        Status(outcome) != Status(reference.outcome) ||
        run.documentAfter != reference.documentAfter) {
      problems.push_back(where + ": differs from the fault-free run before "
                                 "the fault fired");
    }
  }
  if (fault != nullptr && run.faultFired) {
    if (!ResultTellsFault(*fault, outcome.result)) {
      problems.push_back(where + ": result " + std::to_string(outcome.result) +
                         " does not tell the fault");
    }
    const std::optional<OSType> status = Status(outcome);
    if (status && status != Status(reference.outcome)) {
      problems.push_back(where + ": answered another status");
    }
  }
  const Step& step = script.steps[run.step];
  const bool secondStep =
      step.kind == Step::Kind::kCommand && step.action == kStp2;
  if (secondStep) {
    if (!OnlyWholeBands(run, reference)) {
      problems.push_back(where + ": a band of the document written in part");
    }
  } else if (run.documentAfter != run.documentBefore) {
    problems.push_back(where + ": changed the document");
  }
  // Between invocations the host keeps at most one buffer: a capture that
  // the latest first step completed. A second step that got as far as the
  // capture's pixels consumes it, however it ends.
  if (run.liveBuffersAfter > 1 ||
      (run.liveBuffersAfter == 1 && !run.heldBufferIsCompleteCaptureAfter)) {
    problems.push_back(where + ": left a buffer that is no complete capture");
  }
  if (secondStep && run.bufferLocks > 0 &&
      (run.bufferFrees == 0 || run.liveBuffersAfter != 0)) {
    problems.push_back(where + ": kept the capture it had begun to render");
  }
}

// Everything wrong with `run`; empty when it survived.
std::vector<std::string> Problems(const Script& script, const RunRecord& run,
                                  const RunRecord& reference,
                                  const Fault* fault) {
  std::vector<std::string> problems;
  if (!run.loaded) return {"the module did not load: " + run.loadError};
  if (run.invocations.size() != reference.invocations.size()) {
    return {"the script ran a different number of invocations"};
  }
  bool beforeFault = fault != nullptr;
  for (size_t i = 0; i < run.invocations.size(); ++i) {
    const Invocation& invocation = run.invocations[i];
    if (invocation.faultFired) beforeFault = false;
    CheckInvocation(script, invocation, reference.invocations[i], beforeFault,
                    fault, problems);
  }
  if (fault != nullptr &&
      (fault->persistent ? run.faultsFired < 1 : run.faultsFired != 1)) {
    problems.push_back("the fault fired " + std::to_string(run.faultsFired) +
                       " times");
  }
  if (run.lockedHandles != 0 || run.lockedBuffers != 0 ||
      run.liveDescriptors != 0 || run.heldSuites != 0 ||
      !run.misuses.empty()) {
    problems.push_back("at the end something is locked, alive or misused");
  }
  // The host keeps the `parameters` handle, and a capture only when it is
  // whole; anything else still allocated is a leak.
  if (run.liveHandles != (run.parametersMade ? 1 : 0)) {
    problems.push_back(std::to_string(run.liveHandles) + " handles alive");
  }
  if (run.liveBuffers > 1 ||
      (run.liveBuffers == 1 && !run.heldBufferIsCompleteCapture)) {
    problems.push_back(std::to_string(run.liveBuffers) +
                       " buffers alive that are no complete capture");
  }
  return problems;
}

// The fault-free run must itself be what the script expects.
void CheckReference(const Script& script, const RunRecord& reference) {
  ASSERT_TRUE(reference.loaded) << reference.loadError;
  EXPECT_TRUE(Problems(script, reference, reference, nullptr).empty());
  for (const Invocation& invocation : reference.invocations) {
    const Step& step = script.steps[invocation.step];
    EXPECT_EQ(invocation.outcome.result, step.expected)
        << "step " << invocation.step;
    EXPECT_EQ(Status(invocation.outcome), ExpectedStatus(step))
        << "step " << invocation.step;
  }
}

void ExpectSameDocuments(const RunRecord& streamed, const RunRecord& document) {
  ASSERT_EQ(streamed.invocations.size(), document.invocations.size());
  for (size_t i = 0; i < streamed.invocations.size(); ++i) {
    EXPECT_EQ(streamed.invocations[i].documentAfter,
              document.invocations[i].documentAfter)
        << "invocation " << i;
  }
}

}  // namespace

// Names a script in gtest's messages instead of dumping its bytes.
void PrintTo(const Script& script, std::ostream* out) { *out << script.name; }

namespace {

class FaultSweep : public ::testing::TestWithParam<Script> {
 protected:
  // Runs the script without a fault, then once per failable callback and
  // call of it, and prints and checks the figures. A persistent fault fails
  // that call and every later one of the callback, as a host out of memory
  // keeps refusing.
  void Sweep(bool persistent, bool streaming = false) {
    const Script& script = GetParam();
    Streaming through;
    through.on = streaming;
    const RunRecord reference = RunScript(script, std::nullopt, through);
    CheckReference(script, reference);
    if (HasFatalFailure()) return;
    if (streaming) ExpectSameDocuments(reference, RunScript(script, std::nullopt));

    int64_t runs = 1;
    int64_t injected = 0;
    int64_t survived = 0;
    std::vector<std::string> failures;
    for (int c = 0; c < velbrook::host::kCallbackCount; ++c) {
      const Callback callback = static_cast<Callback>(c);
      if (!velbrook::host::CanFail(callback)) continue;
      for (int64_t call = 1; call <= reference.counts[static_cast<size_t>(c)];
           ++call) {
        const Fault fault = FaultAt(callback, call, persistent);
        const RunRecord run = RunScript(script, fault, through);
        ++runs;
        injected += run.faultsFired;
        const std::vector<std::string> problems =
            Problems(script, run, reference, &fault);
        if (problems.empty()) {
          ++survived;
        } else {
          failures.push_back(Describe(fault) + ": " + problems.front());
        }
      }
    }
    std::printf("fault sweep \"%s\"%s%s: %lld runs, %lld faults injected, "
                "%lld runs survived them\n",
                script.name.c_str(), persistent ? ", lasting faults" : "",
                streaming ? ", streamed" : "",
                static_cast<long long>(runs), static_cast<long long>(injected),
                static_cast<long long>(survived));
    EXPECT_GT(injected, 0);
    EXPECT_EQ(survived, runs - 1);
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
  }
};

TEST_P(FaultSweep, EveryFaultIsSurvived) { Sweep(false); }

TEST_P(FaultSweep, EveryLastingFaultIsSurvived) { Sweep(true); }

// The same through our host's pixel streams, which hand rows over without
// the document's copies: every fault is survived alike, and the fault-free
// run leaves the very bytes the document run leaves.
TEST_P(FaultSweep, EveryFaultIsSurvivedStreamed) { Sweep(false, true); }

TEST_P(FaultSweep, EveryLastingFaultIsSurvivedStreamed) { Sweep(true, true); }

std::string ScriptName(const ::testing::TestParamInfo<Script>& info) {
  std::string name;
  for (char c : info.param.name) {
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, FaultSweep, ::testing::ValuesIn(Scripts()),
                         ScriptName);

// A stream that fails, as a damaged input or a full disk does: the
// advanceState that needed the rows fails with kHostStreamErr, the module
// asks for nothing more and keeps nothing locked, and a band is taken only
// when whole.
Streaming Streamed() {
  Streaming streaming;
  streaming.on = true;
  return streaming;
}

const Script kStreamed = {
    "resize", 30, 25, {Command(kStp1), ResizeTo(17, 45), Command(kStp2)}};

TEST(StreamFailure, ADamagedRowFailsTheCaptureAtThatRow) {
  for (const bool overlapped : {false, true}) {
    for (int32_t row = 0; row < kStreamed.height; ++row) {
      SCOPED_TRACE(std::string(overlapped ? "overlapped" : "in turn") + ", row " +
                   std::to_string(row));
      Streaming streaming = Streamed();
      streaming.overlapped = overlapped;
      streaming.failReadAt = row;
      const RunRecord run = RunScript(kStreamed, std::nullopt, streaming);
      ASSERT_TRUE(run.loaded) << run.loadError;
      const Invocation& capture = run.invocations.at(0);
      EXPECT_TRUE(capture.streamFailed);
      EXPECT_EQ(capture.outcome.result, velbrook::host::kHostStreamErr);
      EXPECT_EQ(capture.lastAdvance, velbrook::host::kHostStreamErr);
      // The rows before the damaged one were all delivered, the damaged
      // one never: its advanceState is the one that failed.
      EXPECT_EQ(capture.advances, row + 1);
      EXPECT_TRUE(capture.outcome.Clean());
      EXPECT_FALSE(capture.heldBufferIsCompleteCaptureAfter);
    }
  }
}

// Overlapped, the band is written while the module renders the next: the
// failure then fails the advanceState after that, and for the last two
// bands only the stream's failure tells. Either way nothing after the
// band that failed is written.
TEST(StreamFailure, AFullDiskStopsTheRenderAtTheBandItHit) {
  for (const bool overlapped : {false, true}) {
    SCOPED_TRACE(overlapped ? "overlapped" : "in turn");
    Streaming through = Streamed();
    through.overlapped = overlapped;
    const RunRecord reference = RunScript(kStreamed, std::nullopt, through);
    ASSERT_TRUE(reference.loaded) << reference.loadError;
    const Invocation& whole = reference.invocations.at(1);
    const int32_t rowBytes = 17 * 3;
    for (int32_t row = 0; row < 45; ++row) {
      SCOPED_TRACE("row " + std::to_string(row));
      Streaming streaming = through;
      streaming.failWriteAt = row;
      const RunRecord run = RunScript(kStreamed, std::nullopt, streaming);
      const Invocation& render = run.invocations.at(1);
      EXPECT_TRUE(render.streamFailed);
      // The last band (or the last two, overlapped) is taken after the
      // module has returned: the step succeeds, and only the stream's
      // failure tells.
      const bool afterTheStep = row >= (overlapped ? 20 : 40);
      EXPECT_EQ(render.outcome.result,
                afterTheStep ? OSErr{noErr} : velbrook::host::kHostStreamErr);
      EXPECT_TRUE(render.outcome.Clean());
      EXPECT_EQ(render.liveBuffersAfter, 0);
      const auto written = static_cast<std::ptrdiff_t>(row / BandRows * BandRows * rowBytes);
      EXPECT_TRUE(std::equal(render.documentAfter.begin(),
                             render.documentAfter.begin() + written,
                             whole.documentAfter.begin()));
      EXPECT_TRUE(std::equal(render.documentAfter.begin() + written, render.documentAfter.end(),
                             render.documentBefore.begin() + written));
    }
  }
}

}  // namespace
}  // namespace fault
