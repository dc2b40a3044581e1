// PluginMain and the start dispatch, through the loaded module and our host:
// every selector, every action, the record's creation, and failures of the
// host's suites turned into result codes.
#include <gtest/gtest.h>

#include "ModuleRun.h"

namespace {

using moduletest::ModuleRun;
using moduletest::Status;

// Differs from noErr, so a test can tell a slot left alone from one the module set to success.
constexpr int16_t kHostsOwnResult = 77;  // what the host puts in the slot
// Expected both when the host refuses a suite and when it offers no basic suite at all.
constexpr OSErr kHostPluginInsufficient = -30900;

// The start selector alone: a prefilled slot would stop the host's usual
// sequence after prepare, which leaves the slot alone.
velbrook::host::InvocationResult Start(ModuleRun& run, const velbrook::host::Descriptor& command) {
  // The command is set before the invocation begins, and the outcome is taken only after it ends,
  // when the slot, the answer and anything left locked can be judged together.
  run.host.SetCommand(command);
  run.host.BeginInvocation();
  run.host.CallSelector(run.module.entry(), filterSelectorStart);
  return run.host.EndInvocation();
}

velbrook::host::HostOptions SlotPrefilled() {
  velbrook::host::HostOptions options;
  options.initialResult = kHostsOwnResult;
  return options;
}

TEST(PluginMain, PrepareAsksForNoMemory) {
  ModuleRun run;
  ASSERT_TRUE(run.loaded) << run.module.error();
  FilterRecord* record = run.host.BeginInvocation();
  // If the host offered nothing to begin with, the zero checked below would prove nothing.
  ASSERT_NE(record->bufferSpace, 0);
  run.host.CallSelector(run.module.entry(), filterSelectorPrepare);
  EXPECT_EQ(record->bufferSpace, 0);
  EXPECT_EQ(record->maxSpace, 0);
  EXPECT_TRUE(run.host.EndInvocation().Clean());
}

TEST(PluginMain, OtherSelectorsChangeNothing) {
  ModuleRun run(SlotPrefilled());
  ASSERT_TRUE(run.loaded);
  // With a valid command waiting, a selector that dispatched by mistake would show itself through
  // an answer.
  run.host.SetCommand(velbrook::host::MakeCommand(kActionClear));
  for (int16_t selector : {filterSelectorAbout, filterSelectorParameters,
                           filterSelectorContinue, filterSelectorFinish}) {
    FilterRecord* record = run.host.BeginInvocation();
    // Copied now, because the module could overwrite the field in the record.
    const int32_t offered = record->bufferSpace;
    EXPECT_EQ(run.host.CallSelector(run.module.entry(), selector), kHostsOwnResult)
        << "selector " << selector;
    EXPECT_EQ(record->bufferSpace, offered);
    // Compared as a copy: in the packed record the field is not aligned
    // for a reference to bind to.
    EXPECT_EQ(Handle{record->parameters}, nullptr);
    const auto outcome = run.host.EndInvocation();
    EXPECT_FALSE(outcome.answered);
    EXPECT_TRUE(outcome.Clean());
  }
  // One comparison after the loop covers all four invocations: no host callback of any kind was
  // made, not even to acquire a suite.
  EXPECT_EQ(run.host.Counts(), (std::array<int64_t, velbrook::host::kCallbackCount>{}));
}

TEST(HandleStart, FirstStartCreatesTheRecordWhateverTheAction) {
  ModuleRun run(SlotPrefilled());
  ASSERT_TRUE(run.loaded);
  const auto clear = Start(run, velbrook::host::MakeCommand(kActionClear));
  EXPECT_EQ(clear.result, noErr);  // written by the record's creation
  EXPECT_EQ(Status(clear), kStatusOK);
  EXPECT_EQ(clear.answer.items.size(), 1u);
  EXPECT_TRUE(clear.Clean());
  // The handle belongs to the host's side of the session and outlives the invocation; later starts
  // find the record through it.
  ASSERT_NE(run.host.parameters(), nullptr);
  EXPECT_EQ(run.Record().width, 0);
  EXPECT_EQ(run.Record().bufferID, nullptr);
}

// Once the record exists, actions that run nothing leave the slot alone.
TEST(HandleStart, AnswersEachCommand) {
  struct Case {
    const char* name;
    std::optional<OSType> action;  // none: no "Act " at all
    OSType status;
  };
  const Case cases[] = {
      {"clear", kActionClear, kStatusOK},
      {"version", kActionGetVersion, kStatusOK},
      {"unknown action", FourCC("Zzzz"), kStatusUnknown},
      {"no action", std::nullopt, kStatusNoCommand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleRun run(SlotPrefilled());
    ASSERT_TRUE(run.loaded);
    // This start creates the record and so writes noErr over the prefilled slot. Only the next
    // start, which finds the slot filled afresh, can show that the action itself leaves it alone.
    ASSERT_EQ(Start(run, velbrook::host::MakeCommand(kActionClear)).result, noErr);
    velbrook::host::Descriptor command;
    if (c.action) {
      command = velbrook::host::MakeCommand(*c.action, kSharpnessSharper);
    } else {
      // The descriptor is there and readable but holds a sharpness only, which separates a missing
      // action from a missing command.
      command.PutEnumerated(kKeySharpness, kTypeSharpness, kSharpnessSharper);
    }
    const auto outcome = Start(run, command);
    EXPECT_EQ(outcome.result, kHostsOwnResult);
    EXPECT_EQ(Status(outcome), c.status);
    const bool version = c.action == kActionGetVersion;
    // The version answer carries the status and the version string; the others carry the status
    // alone.
    EXPECT_EQ(outcome.answer.items.size(), version ? 2u : 1u);
    if (version) {
      EXPECT_EQ(outcome.answer.String(kKeyVersion), std::string("2.01"));
    }
    EXPECT_TRUE(outcome.Clean());
    EXPECT_EQ(run.host.LiveBuffers(), 0);
    // The module never asked the host to move on to other pixels, so none of these actions touched
    // the image.
    EXPECT_EQ(run.host.Count(velbrook::host::Callback::kAdvanceState), 0);
  }
}

TEST(HandleStart, RecordThatCannotBeMadeEndsBeforeTheCommand) {
  ModuleRun run;
  ASSERT_TRUE(run.loaded);
  // The first handle the module asks for is the one for the record, so its creation is what fails.
  run.host.InjectFault({velbrook::host::Callback::kNewHandle, 1});
  const auto outcome = run.Run(kActionFirstStep);
  EXPECT_EQ(outcome.result, memFullErr);
  EXPECT_FALSE(outcome.answered);  // the caller's descriptor came back as given
  // The command was never even opened: without a record the start ends before reading it.
  EXPECT_EQ(run.host.Count(velbrook::host::Callback::kHandleToDescriptor), 0);
  EXPECT_EQ(run.host.Count(velbrook::host::Callback::kAllocateBuffer), 0);
  EXPECT_EQ(run.host.parameters(), nullptr);
  EXPECT_TRUE(outcome.Clean());
}

TEST(HandleStart, FirstStepWhoseLockFailsAnswersOk) {
  ModuleRun run;
  ASSERT_TRUE(run.loaded);
  run.Load(moduletest::TestImage(6, 6), 6, 6);
  // Creates the record beforehand. Creation locks the handle too, so without this start the fault
  // below would hit creation instead of the first step's own lock.
  ASSERT_EQ(run.Run(kActionClear).result, noErr);
  run.host.InjectFault({velbrook::host::Callback::kLockHandle,
                        run.host.Count(velbrook::host::Callback::kLockHandle) + 1});
  const auto outcome = run.Run(kActionFirstStep);
  EXPECT_EQ(outcome.result, memFullErr);
  // The status and the result slot are separate: the answer still says OK while the slot carries
  // the memory error, so a caller has to look at both.
  EXPECT_EQ(Status(outcome), kStatusOK);
  EXPECT_EQ(run.host.Count(velbrook::host::Callback::kAllocateBuffer), 0);
  EXPECT_TRUE(outcome.Clean());
}

TEST(HandleStart, ClearAndVersionKeepTheCaptureForTheSecondStep) {
  ModuleRun run;
  ASSERT_TRUE(run.loaded);
  const auto source = moduletest::TestImage(24, 18);
  run.Load(source, 24, 18);
  ASSERT_EQ(run.Run(kActionFirstStep).result, noErr);
  // A copy taken now, to compare with the record after the two actions in between.
  const StoredImage held = run.Record();
  EXPECT_EQ(run.Run(kActionClear).result, noErr);
  EXPECT_EQ(run.Run(kActionGetVersion).result, noErr);
  EXPECT_EQ(run.Record().bufferID, held.bufferID);
  EXPECT_EQ(run.host.BufferLockCount(held.bufferID), 0);

  // The document takes its new size before the second step, which then fills it from the capture.
  run.host.document().Resize(12, 9);
  const auto second = run.Run(kActionSecondStep, kSharpnessSmoother);
  ASSERT_EQ(second.result, noErr);
  // The expected pixels are computed from the 24 x 18 source, not from the resized document, so
  // they match only if the capture came through both actions unchanged.
  EXPECT_TRUE(run.host.document().pixels() ==
              moduletest::EngineResize(source, 24, 18, 12, 9, 3, 12.0));
}

// A failing scripting call ends the invocation with the host's code in the
// slot; nothing is left locked and no descriptor object stays alive.
TEST(PluginMain, ScriptingFailuresBecomeTheResult) {
  struct Case {
    const char* name;
    velbrook::host::Callback callback;
    OSErr result;
    // The first step runs between reading the command and making the answer. Failures while
    // reading therefore leave no buffer, and failures while answering leave one.
    bool captureHeld;  // the first step ran before the failure
  };
  constexpr OSErr kCode = -1715;
  const Case cases[] = {
      {"reading", velbrook::host::Callback::kHandleToDescriptor, kCode, false},
      {"asking for the action", velbrook::host::Callback::kHasKey, kCode, false},
      {"reading the action", velbrook::host::Callback::kGetEnumerated, kCode, false},
      {"making the answer", velbrook::host::Callback::kMake, kCode, true},
      {"writing the status", velbrook::host::Callback::kPutEnumerated, kCode, true},
      {"handing the answer", velbrook::host::Callback::kAsHandle, kCode, true},
      {"acquiring the suite", velbrook::host::Callback::kAcquireSuite,
       kHostPluginInsufficient, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleRun run;
    ASSERT_TRUE(run.loaded);
    run.Load(moduletest::TestImage(6, 6), 6, 6);
    // Each case fails the first call of its callback with the same code. Only the suite case
    // expects another result, because there the module reports its own code instead of the host's.
    run.host.InjectFault({c.callback, 1, kCode});
    const auto outcome = run.Run(kActionFirstStep);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_FALSE(outcome.answerReadable);
    EXPECT_TRUE(outcome.Clean());
    EXPECT_EQ(run.host.LiveDescriptors(), 0);
    // The buffer that remains is no leak: it is the unlocked capture that the record keeps for a
    // second step.
    EXPECT_EQ(run.host.LiveBuffers(), c.captureHeld ? 1 : 0);
  }
}

TEST(PluginMain, HostWithoutBasicSuiteGetsAnError) {
  velbrook::host::HostOptions options;
  // Without the basic suite no other suite can be acquired, so the command cannot be read and no
  // answer is made.
  options.offerBasicSuite = false;
  ModuleRun run(options);
  ASSERT_TRUE(run.loaded);
  const auto outcome = run.Run(kActionGetVersion);
  EXPECT_EQ(outcome.result, kHostPluginInsufficient);
  EXPECT_FALSE(outcome.answered);
  EXPECT_TRUE(outcome.Clean());
}

TEST(PluginMain, UnloadGivesTheSuiteBack) {
  ModuleRun run;
  ASSERT_TRUE(run.loaded);
  ASSERT_EQ(run.Run(kActionClear).result, noErr);
  // The suite is kept after the invocation ends and is not given back each time.
  EXPECT_EQ(run.host.HeldSuites(), 1);
  // Unloading calls back into the host to release the suite, so the host must still be alive at
  // this point.
  run.module.Unload();
  EXPECT_EQ(run.host.HeldSuites(), 0);
}

}  // namespace
