// The render step when memory runs out: the resampler's tables, a worker
// thread's start, or anything else the start selector allocates. Every
// allocation of one "Stp2" is made to fail in turn. Whatever fails, the
// invocation must end with memFullErr in the slot, no exception in the host,
// no worker still running, nothing locked and no capture leaked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "ModuleRun.h"

namespace {

// Allocations of the arming thread are counted; the one numbered `tFailAt`
// throws. Worker threads are never made to fail: their allocations are the
// thread library's own.
thread_local int64_t tFailAt = 0;
thread_local int64_t tCount = 0;
thread_local bool tFired = false;

// Null for the allocation that is to fail.
void* TryAllocate(size_t size) noexcept {
  if (tFailAt > 0 && ++tCount == tFailAt) {
    tFired = true;
    return nullptr;
  }
  return std::malloc(size == 0 ? 1 : size);
}

void* Allocate(size_t size) {
  if (void* p = TryAllocate(size)) return p;
  throw std::bad_alloc();
}

}  // namespace

// Every form of the global allocation functions, so that each allocation and
// its release meet in malloc and free.
void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return TryAllocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return TryAllocate(size); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

PluginMainProc gModuleEntry = nullptr;
int64_t gFailAt = 0;

// The module's entry with the failure armed for the start selector only.
void ArmedEntry(int16_t selector, void* record, intptr_t* data, int16_t* result) {
  if (selector == filterSelectorStart) {
    tCount = 0;
    tFired = false;
    tFailAt = gFailAt;
  }
  gModuleEntry(selector, record, data, result);
  tFailAt = 0;
}

TEST(RenderStepOutOfMemory, EveryAllocationFailingEndsCleanly) {
  moduletest::ModuleRun run;
  ASSERT_TRUE(run.loaded) << run.module.error();
  gModuleEntry = run.module.entry();
  const auto source = moduletest::TestImage(10, 50);
  const auto expected = moduletest::EngineResize(source, 10, 50, 8, 30, 4, 10.0);

  int failuresDuringBands = 0;
  bool completed = false;
  for (gFailAt = 1; gFailAt < 10000 && !completed; ++gFailAt) {
    SCOPED_TRACE("allocation " + std::to_string(gFailAt));
    run.Load(source, 10, 50);
    ASSERT_EQ(run.Run(kActionFirstStep).result, noErr);
    run.host.document().Resize(8, 30);
    run.host.ClearLog();
    run.host.SetCommand(velbrook::host::MakeCommand(kActionSecondStep));
    const auto outcome = run.host.Invoke(ArmedEntry);

    EXPECT_TRUE(outcome.Clean());
    EXPECT_LE(run.host.LiveBuffers(), 1);
    if (!tFired) {
      completed = true;
      EXPECT_EQ(outcome.result, noErr);
      EXPECT_TRUE(run.host.document().pixels() == expected);
      EXPECT_EQ(run.host.LiveBuffers(), 0);
      continue;
    }
    EXPECT_EQ(outcome.result, memFullErr);
    if (!run.host.Advances().empty()) {
      // Past the resampler's construction: the capture must be gone.
      ++failuresDuringBands;
      EXPECT_EQ(run.host.LiveBuffers(), 0);
    }
  }
  EXPECT_TRUE(completed);
  // Two bands, two workers each: starting them allocates.
  EXPECT_GE(failuresDuringBands, 4);
}

}  // namespace
