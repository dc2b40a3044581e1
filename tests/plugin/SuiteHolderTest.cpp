// The action-descriptor suite's holder: acquired on first use, kept across
// invocations, retried after a failure, released once at unload.
#include <gtest/gtest.h>

#include <cstring>

#include "ModuleSession.h"

namespace {

using velbrook::host::Callback;
using velbrook::host::Host;

TEST(SuiteHolder, NamesTheDescriptorSuite) {
  EXPECT_STREQ(gDescriptorSuite.name, "df135115-c769-11d0-8079-00c04fd7ec47");
  EXPECT_EQ(gDescriptorSuite.version, 3);
}

TEST(SuiteHolder, AcquiresOnFirstUseAndKeepsItAcrossInvocations) {
  Host host;
  // Each pass opens a new invocation and rebinds the globals, yet the holder keeps its pointer, so
  // three calls to EnsureSuite cost one acquisition.
  for (int invocation = 0; invocation < 3; ++invocation) {
    ModuleSession session(host);
    ASSERT_TRUE(EnsureSuite(gDescriptorSuite));
    EXPECT_EQ(gDescriptorSuite.suite, Host::DescriptorSuite());
    EXPECT_EQ(gDescriptorSuite.error, 0);
  }
  EXPECT_EQ(host.Count(Callback::kAcquireSuite), 1);
  EXPECT_EQ(host.HeldSuites(), 1);

  ReleaseSuites();
  EXPECT_EQ(gDescriptorSuite.suite, nullptr);
  EXPECT_EQ(host.HeldSuites(), 0);
  ReleaseSuites();  // nothing held: no second release
  EXPECT_EQ(host.Count(Callback::kReleaseSuite), 1);
  EXPECT_TRUE(host.Misuses().empty());
}

TEST(SuiteHolder, FailedAcquisitionIsRecordedAndRetried) {
  Host host;
  host.InjectFault({Callback::kAcquireSuite, 1, -9, false});
  {
    ModuleSession session(host);
    EXPECT_FALSE(EnsureSuite(gDescriptorSuite));
    EXPECT_EQ(gDescriptorSuite.error, -9);
    EXPECT_EQ(gDescriptorSuite.suite, nullptr);
  }
  {
    ModuleSession session(host);
    EXPECT_TRUE(EnsureSuite(gDescriptorSuite));
    // A later success must also wipe the recorded -9, or the holder would report an error beside a
    // valid suite.
    EXPECT_EQ(gDescriptorSuite.error, 0);
  }
  // The failed attempt counts too: one refused, one granted.
  EXPECT_EQ(host.Count(Callback::kAcquireSuite), 2);
  UnloadModule(host);
  EXPECT_EQ(host.HeldSuites(), 0);
}

TEST(SuiteHolder, WithoutBasicSuiteFailsWithParmAndAsksNothing) {
  velbrook::host::HostOptions options;
  options.offerBasicSuite = false;
  Host host(options);
  {
    ModuleSession session(host);
    EXPECT_FALSE(EnsureSuite(gDescriptorSuite));
    EXPECT_EQ(gDescriptorSuite.error, static_cast<int32_t>(FourCC("Parm")));
  }
  // The code is the holder's own; with no basic suite there is nothing to call.
  EXPECT_EQ(host.Count(Callback::kAcquireSuite), 0);
  UnloadModule(host);
}

TEST(SuiteHolder, UnloadWithoutBasicSuiteReleasesNothing) {
  Host host;
  {
    ModuleSession session(host);
    ASSERT_TRUE(EnsureSuite(gDescriptorSuite));
  }
  gBasicSuite = nullptr;
  ReleaseSuites();
  EXPECT_EQ(host.Count(Callback::kReleaseSuite), 0);
  // The pointer stays because the suite is still held. Clearing it would lose the only record that
  // a release is owed.
  EXPECT_NE(gDescriptorSuite.suite, nullptr);
  // Puts the basic suite back first, so the release that was impossible above now goes through and
  // the held count drops to zero.
  UnloadModule(host);
  EXPECT_EQ(host.HeldSuites(), 0);
}

}  // namespace
