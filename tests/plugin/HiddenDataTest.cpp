// The scripting command reader and answer writer, driven through our host's
// descriptor suite: a table of commands and their answers, the handling of
// the caller's handle, and a suite failure at every call.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "HiddenData.h"
#include "ModuleSession.h"

namespace {

using velbrook::host::Callback;
using velbrook::host::Descriptor;
using velbrook::host::Host;
using velbrook::host::HostOptions;
using velbrook::host::MakeCommand;

// Neither code belongs to the command vocabulary, and the reader treats the two differently: an
// unknown sharpness is passed on with status OK, while an unknown action turns the status into
// kStatusUnknown.
constexpr OSType kUnknownSharpness = FourCC("Wxyz");
constexpr OSType kUnknownAction = FourCC("Zzzz");

struct CommandCase {
  const char* name;
  Descriptor command;
  OSType status;
  OSType action;     // 0: not set
  OSType sharpness;  // 0: not set
  // GetEnumerated calls expected from ReadCommand alone: 0 without an action key, 1 when only the
  // action is read, 2 when a second step also carries a sharpness.
  int64_t enumeratedReads;
};

std::vector<CommandCase> CommandCases() {
  Descriptor sharpnessOnly;
  sharpnessOnly.PutEnumerated(kKeySharpness, kTypeSharpness, kSharpnessSharper);
  // The key and the value are right but the enumeration type is not. The row built from this still
  // expects kActionClear, so the reader must go by key and value and ignore the type.
  Descriptor otherType;
  otherType.PutEnumerated(kKeyAction, FourCC("Blah"), kActionClear);
  // Only the second step may look at the sharpness. A sharpness sent with the first step or with
  // an unknown action therefore leaves the field 0 and costs no second read, while a second step
  // without one gets kSharpnessNormal after a single read.
  return {
      {"Empty", Descriptor{}, kStatusNoCommand, 0, 0, 0},
      {"SharpnessWithoutAction", sharpnessOnly, kStatusNoCommand, 0, 0, 0},
      {"FirstStep", MakeCommand(kActionFirstStep), kStatusOK, kActionFirstStep, 0, 1},
      {"FirstStepIgnoresSharpness",
       MakeCommand(kActionFirstStep, kSharpnessSmoother), kStatusOK,
       kActionFirstStep, 0, 1},
      {"SecondStepDefaultsToNormal", MakeCommand(kActionSecondStep), kStatusOK,
       kActionSecondStep, kSharpnessNormal, 1},
      {"SecondStepSmoother", MakeCommand(kActionSecondStep, kSharpnessSmoother),
       kStatusOK, kActionSecondStep, kSharpnessSmoother, 2},
      {"SecondStepSharper", MakeCommand(kActionSecondStep, kSharpnessSharper),
       kStatusOK, kActionSecondStep, kSharpnessSharper, 2},
      {"SecondStepUnknownSharpness",
       MakeCommand(kActionSecondStep, kUnknownSharpness), kStatusOK,
       kActionSecondStep, kUnknownSharpness, 2},
      {"Clear", MakeCommand(kActionClear), kStatusOK, kActionClear, 0, 1},
      {"ActionOfAnotherType", otherType, kStatusOK, kActionClear, 0, 1},
      {"GetVersion", MakeCommand(kActionGetVersion), kStatusOK,
       kActionGetVersion, 0, 1},
      {"UnknownActionWithSharpness",
       MakeCommand(kUnknownAction, kSharpnessSharper), kStatusUnknown,
       kUnknownAction, 0, 1},
  };
}

class CommandTable : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandTable, ReadsTheCommandAndAnswersInPlaceOfTheCallersHandle) {
  const CommandCase& c = GetParam();
  Host host;
  host.SetCommand(c.command);
  HiddenData record;
  velbrook::host::InvocationResult result;
  Handle original = nullptr;
  {
    ModuleSession session(host);
    // Taken before the reader and writer run, because WriteAnswer replaces the handle in this
    // field and the test could not find the old one afterwards.
    original = gFilterRecord->descriptorParameters->descriptor;
    record.ReadCommand();
    EXPECT_EQ(record.status, c.status);
    EXPECT_EQ(record.action, c.action);
    EXPECT_EQ(record.sharpness, c.sharpness);
    EXPECT_EQ(host.Count(Callback::kGetEnumerated), c.enumeratedReads);
    record.WriteAnswer();
    EXPECT_EQ(record.error, noErr);
    // Checked while the invocation is still open, so the one disposal counted here comes from the
    // command functions and not from the host ending the invocation.
    EXPECT_FALSE(host.HandleIsLive(original));
    EXPECT_EQ(host.Count(Callback::kDisposeHandle), 1);
    // Ended explicitly to get the result; the session's destructor would also close the invocation
    // but drops what it returns.
    result = session.End();
  }
  EXPECT_TRUE(result.Clean());
  ASSERT_TRUE(result.answered);
  ASSERT_TRUE(result.answerReadable);
  EXPECT_EQ(result.answer.Enumerated(kKeyResult), c.status);
  EXPECT_EQ(result.answer.EnumeratedType(kKeyResult), kTypeResult);
  if (c.action == kActionGetVersion) {
    EXPECT_EQ(result.answer.String(kKeyVersion), std::string("2.01"));
    // Result and version, nothing else. The exact item count catches a stray key that the lookups
    // by name would miss.
    EXPECT_EQ(result.answer.items.size(), 2u);
  } else {
    EXPECT_EQ(result.answer.items.size(), 1u);
  }
  EXPECT_EQ(host.LiveHandles(), 0);
  UnloadModule(host);
}

// The row's name becomes part of the test's name, so each must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Commands, CommandTable, testing::ValuesIn(CommandCases()),
                         [](const testing::TestParamInfo<CommandCase>& p) { return std::string(p.param.name); });

TEST(HiddenData, StartsWithStatusOkAndNoError) {
  HiddenData record;
  // Spelled out instead of using kStatusOK, so a change to that constant shows up here. The code
  // needs two trailing spaces to fill its four characters.
  EXPECT_EQ(record.status, FourCC("OK  "));
  EXPECT_EQ(record.error, 0);
}

TEST(HiddenData, NullCommandHandleReadsAsNoCommand) {
  Host host;
  host.SetNoCommand();
  {
    ModuleSession session(host);
    HiddenData record;
    record.ReadCommand();
    EXPECT_EQ(record.status, kStatusNoCommand);
    // A missing command is still answered: the writer has no old handle to replace but must store
    // a new one carrying the status.
    record.WriteAnswer();
    velbrook::host::InvocationResult result = session.End();
    EXPECT_TRUE(result.Clean());
    EXPECT_EQ(result.answer.Enumerated(kKeyResult), kStatusNoCommand);
  }
  EXPECT_EQ(host.Count(Callback::kDisposeHandle), 0);  // nothing to dispose
  UnloadModule(host);
}

TEST(HiddenData, WithoutHandleCallbacksTheOldHandleIsOnlyReplaced) {
  HostOptions options;
  options.offerHandleProcs = false;
  Host host(options);
  host.SetCommand(MakeCommand(kActionGetVersion));
  {
    ModuleSession session(host);
    Handle original = gFilterRecord->descriptorParameters->descriptor;
    HiddenData record;
    record.ReadCommand();
    record.WriteAnswer();
    // The answer must go into a new handle; without the callbacks the writer has no means to free
    // the old one.
    EXPECT_NE(gFilterRecord->descriptorParameters->descriptor, original);
    EXPECT_TRUE(host.HandleIsLive(original));  // still the host's to free
    velbrook::host::InvocationResult result = session.End();
    EXPECT_TRUE(result.answered);
    EXPECT_EQ(result.answer.String(kKeyVersion), std::string("2.01"));
  }
  EXPECT_EQ(host.Count(Callback::kDisposeHandle), 0);
  UnloadModule(host);
}

TEST(HiddenData, WithoutDescriptorBlockThereIsNoCommandAndNoAnswer) {
  HostOptions options;
  options.offerDescriptorParameters = false;
  Host host(options);
  // A command is set on purpose: the status must come from the absent parameter block, not from an
  // empty command.
  host.SetCommand(MakeCommand(kActionFirstStep));
  {
    ModuleSession session(host);
    HiddenData record;
    record.ReadCommand();
    EXPECT_EQ(record.status, kStatusNoCommand);
    record.WriteAnswer();
    velbrook::host::InvocationResult result = session.End();
    EXPECT_FALSE(result.answered);
    EXPECT_TRUE(result.Clean());
  }
  // Zero acquisitions show that the block is checked before the suite is asked for, so a host
  // without scripting support is never troubled for it.
  for (Callback c : {Callback::kAcquireSuite, Callback::kMake,
                     Callback::kHandleToDescriptor, Callback::kAsHandle}) {
    EXPECT_EQ(host.Count(c), 0) << velbrook::host::CallbackName(c);
  }
  UnloadModule(host);
}

TEST(HiddenData, UnreadableCommandHandleFailsWithTheHostsCode) {
  Host host;
  // Four bytes that do not form a descriptor, so the suite itself is acquired but turning the
  // handle into a descriptor fails.
  host.SetCommandBytes({'n', 'o', 'p', 'e'});
  {
    ModuleSession session(host);
    HiddenData record;
    try {
      record.ReadCommand();
      ADD_FAILURE() << "no failure raised";
    } catch (const ScriptingFailure& failure) {
      // This flag says which code counts: false means the suite was obtained and the error is in
      // record.error, true means acquisitionCode holds it.
      EXPECT_FALSE(failure.acquisition);
      EXPECT_EQ(failure.record.error, velbrook::host::kHostBadFormat);
    }
    EXPECT_TRUE(session.End().Clean());
  }
  UnloadModule(host);
}

// ---- A suite failure at every call --------------------------------------------

constexpr OSErr kInjected = -4242;
// Wider than 16 bits on purpose: passed through an OSErr it would shrink to 0x5678, so the
// comparison proves that the acquisition code keeps its full width.
constexpr int32_t kInjectedAcquisition = 0x12345678;

// A callback that a given command does not reach adds no run, since the loop over its calls is
// bounded by the count from a faultless run.
const Callback kSuiteCalls[] = {
    Callback::kAcquireSuite,  Callback::kHandleToDescriptor, Callback::kHasKey,
    Callback::kGetEnumerated, Callback::kMake,               Callback::kPutEnumerated,
    Callback::kPutString,     Callback::kAsHandle,
};

// What HandleStart does around the command: read, then answer; a failure
// abandons the rest.
enum class Stage { kNone, kRead, kWrite };
struct Outcome {
  Stage failedIn = Stage::kNone;
  std::optional<ScriptingFailure> failure;
  velbrook::host::InvocationResult result;
  bool commandHandleLive = false;
  Handle field = nullptr;
};

// Runs one command through read and answer and records where it stopped. It does not unload the
// module, so callers can still inspect gDescriptorSuite and must call UnloadModule themselves.
Outcome RunCommand(Host& host, const Descriptor& command) {
  host.SetCommand(command);
  Outcome outcome;
  ModuleSession session(host);
  Handle original = gFilterRecord->descriptorParameters->descriptor;
  HiddenData record;
  // Moved on only after a step returns, so in the handler it still names the step that threw.
  Stage stage = Stage::kRead;
  try {
    record.ReadCommand();
    stage = Stage::kWrite;
    record.WriteAnswer();
    stage = Stage::kNone;
  } catch (const ScriptingFailure& failure) {
    outcome.failedIn = stage;
    outcome.failure = failure;
  }
  // The field and the old handle's state are sampled before End(), while the record still belongs
  // to an open invocation.
  outcome.field = gFilterRecord->descriptorParameters->descriptor;
  outcome.commandHandleLive = host.HandleIsLive(original);
  outcome.result = session.End();
  return outcome;
}

class SuiteFailure : public testing::TestWithParam<Descriptor> {};

// A faultless run first counts how often each callback is reached. Then every one of those calls
// fails once, each in a run of its own: with two GetEnumerated calls, one run fails the first and
// another the second.
TEST_P(SuiteFailure, AtEveryCallRaisesTheHostsCodeAndLeaksNothing) {
  std::array<int64_t, velbrook::host::kCallbackCount> calls{};
  {
    Host clean;
    Outcome outcome = RunCommand(clean, GetParam());
    ASSERT_EQ(outcome.failedIn, Stage::kNone);
    calls = clean.Counts();
    UnloadModule(clean);
  }
  int runs = 0;
  for (Callback callback : kSuiteCalls) {
    const int64_t reached = calls[static_cast<size_t>(callback)];
    for (int64_t n = 1; n <= reached; ++n) {
      SCOPED_TRACE(std::string(velbrook::host::CallbackName(callback)) + " call " +
                   std::to_string(n));
      Host host;
      const bool acquisition = callback == Callback::kAcquireSuite;
      host.InjectFault({callback, n, acquisition ? kInjectedAcquisition : kInjected});
      Outcome outcome = RunCommand(host, GetParam());
      ++runs;
      ASSERT_NE(outcome.failedIn, Stage::kNone);
      ASSERT_TRUE(outcome.failure.has_value());
      EXPECT_EQ(outcome.failure->acquisition, acquisition);
      if (acquisition) {
        EXPECT_EQ(outcome.failure->acquisitionCode,
                  static_cast<uint32_t>(kInjectedAcquisition));
        // The holder keeps the code as well as the exception, so both must agree.
        EXPECT_EQ(gDescriptorSuite.error, kInjectedAcquisition);
      } else {
        EXPECT_EQ(outcome.failure->record.error, kInjected);
      }
      EXPECT_EQ(host.FaultsFired(), 1);
      // Descriptors opened before the fault must be freed on the way out, whichever call failed.
      EXPECT_EQ(host.LiveDescriptors(), 0);
      EXPECT_TRUE(outcome.result.Clean());
      if (outcome.failedIn == Stage::kRead) {
        // Nothing answered: the caller's handle is where it was.
        EXPECT_FALSE(outcome.result.answered);
        EXPECT_TRUE(outcome.commandHandleLive);
        EXPECT_EQ(host.Count(Callback::kMake), 0);
      }
      // By this point the old handle has already been disposed of and no new one exists. The field
      // must be null, or the host would be left with a handle that is no longer live.
      if (callback == Callback::kAsHandle) {
        EXPECT_EQ(outcome.failedIn, Stage::kWrite);
        EXPECT_FALSE(outcome.commandHandleLive);
        EXPECT_EQ(outcome.field, nullptr);
      }
      // After a failed read the command's handle outlives the module's code, so this holds only
      // once End() has let the host clear it.
      EXPECT_EQ(host.LiveHandles(), 0);
      UnloadModule(host);
    }
  }
  // Guards against a vacuous pass: if the counts came back as zero, the loops would test nothing.
  EXPECT_GE(runs, 6);
}

// Chosen for the paths they open: two enumerated reads, the version string's PutString, and an
// answer to a command without any keys.
INSTANTIATE_TEST_SUITE_P(
    Commands, SuiteFailure,
    testing::Values(MakeCommand(kActionSecondStep, kSharpnessSmoother),
                    MakeCommand(kActionGetVersion), Descriptor{}));

TEST(SuiteFailure, WithoutBasicSuiteFailsWithParm) {
  HostOptions options;
  options.offerBasicSuite = false;
  Host host(options);
  Outcome outcome = RunCommand(host, MakeCommand(kActionClear));
  // The reader is the first to need the suite, so the failure arises before the command's handle
  // is touched.
  EXPECT_EQ(outcome.failedIn, Stage::kRead);
  ASSERT_TRUE(outcome.failure.has_value());
  EXPECT_TRUE(outcome.failure->acquisition);
  EXPECT_EQ(outcome.failure->acquisitionCode, FourCC("Parm"));
  // The same four characters as a number, first character in the highest byte: P is 0x50, a 0x61,
  // r 0x72, m 0x6D.
  EXPECT_EQ(gDescriptorSuite.error, static_cast<int32_t>(0x5061726D));
  EXPECT_EQ(gDescriptorSuite.suite, nullptr);
  EXPECT_TRUE(outcome.commandHandleLive);
  EXPECT_EQ(host.LiveDescriptors(), 0);
  UnloadModule(host);
}

}  // namespace
