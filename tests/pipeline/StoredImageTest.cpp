// The captured image store through our host: its lifecycle over several
// invocations, every failure of its failure list by fault injection, and the
// refusal of captures whose size does not fit the host's 32-bit buffer size.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "ModuleSession.h"
#include "StoredImage.h"

namespace {

using velbrook::host::Callback;
using velbrook::host::Fault;
using velbrook::host::Host;

// The record as the host keeps it in the `parameters` handle.
StoredImage Kept(const Host& host) {
  StoredImage record;
  std::memcpy(&record, host.HandleBytes(host.parameters()), sizeof record);
  return record;
}

bool IsZero(const StoredImage& r) {
  return r.data == nullptr && r.bufferID == nullptr && !r.locked &&
         r.channels == 0 && r.width == 0 && r.height == 0 && r.rowBytes == 0;
}

// Nothing locked, no misuse, no descriptor object: what every invocation
// must leave behind.
void ExpectClean(const velbrook::host::InvocationResult& result) {
  EXPECT_TRUE(result.Clean());
  EXPECT_EQ(result.lockedHandles, 0);
  EXPECT_EQ(result.lockedBuffers, 0);
}

class StoredImageTest : public testing::Test {
 protected:
  // An invocation that creates the record and ends.
  void CreateRecord() {
    ModuleSession session(host);
    ASSERT_EQ(CreateStoredImage(), noErr);
    ExpectClean(session.End());
  }

  // An invocation that captures a width × height image whose bytes count
  // up from `first`, as a first step does.
  void Capture(int32_t width, int32_t height, uint8_t first) {
    ModuleSession session(host);
    ASSERT_EQ(LockStoredImage(), noErr);
    if (!IsEmpty()) Release();
    ASSERT_EQ(Allocate(width, height, 3), noErr);
    for (int32_t row = 0; row < height; ++row) {
      uint8_t* to = RowAddress(row);
      ASSERT_NE(to, nullptr);
      for (int32_t i = 0; i < width * 3; ++i) {
        to[i] = static_cast<uint8_t>(first + row * width * 3 + i);
      }
    }
    UnlockStoredImage();
    ExpectClean(session.End());
  }

  Host host;
};

TEST_F(StoredImageTest, CreateLeavesAnEmptyUnlockedRecordInParameters) {
  {
    ModuleSession session(host);
    // Compared as a copy: in the packed record the field is not aligned
    // for a reference to bind to.
    ASSERT_EQ(Handle{gFilterRecord->parameters}, nullptr);
    ASSERT_EQ(CreateStoredImage(), noErr);
    EXPECT_NE(Handle{gFilterRecord->parameters}, nullptr);
    EXPECT_TRUE(IsEmpty());
    ExpectClean(session.End());
  }
  EXPECT_EQ(host.HandleLockCount(host.parameters()), 0);
  EXPECT_TRUE(IsZero(Kept(host)));  // the host's fresh bytes were not zero
  EXPECT_EQ(host.LiveHandles(), 1);
  EXPECT_EQ(host.LiveBuffers(), 0);
}

TEST_F(StoredImageTest, LifecycleFromCaptureToRelease) {
  CreateRecord();
  // Allocated: dimensions set, nothing addressed, still counts as empty.
  ModuleSession first(host);
  ASSERT_EQ(LockStoredImage(), noErr);
  ASSERT_EQ(Allocate(4, 3, 3), noErr);
  EXPECT_TRUE(IsEmpty());
  EXPECT_EQ(gStoredImage->rowBytes, 12);
  EXPECT_FALSE(gStoredImage->locked);
  const BufferID buffer = gStoredImage->bufferID;
  EXPECT_EQ(host.BufferLockCount(buffer), 0);
  EXPECT_EQ(host.AllocationRequests(), std::vector<int32_t>{36});

  // Locked by the first RowAddress only; rows are 12 bytes apart.
  uint8_t* row0 = RowAddress(0);
  ASSERT_NE(row0, nullptr);
  EXPECT_EQ(RowAddress(2), row0 + 24);
  EXPECT_EQ(RowAddress(1), row0 + 12);
  EXPECT_EQ(host.Count(Callback::kLockBuffer), 1);
  EXPECT_EQ(host.BufferLockCount(buffer), 1);
  EXPECT_FALSE(IsEmpty());
  std::memset(row0, 7, 36);

  // Held: unlocked, the stale address marks the capture.
  UnlockStoredImage();
  ExpectClean(first.End());
  StoredImage kept = Kept(host);
  EXPECT_FALSE(kept.locked);
  EXPECT_EQ(kept.data, row0);
  EXPECT_EQ(kept.bufferID, buffer);
  EXPECT_EQ(kept.width, 4);
  EXPECT_EQ(kept.height, 3);

  // The next invocation locks anew and finds the pixels; Release frees once.
  ModuleSession second(host);
  ASSERT_EQ(LockStoredImage(), noErr);
  EXPECT_FALSE(IsEmpty());
  uint8_t* again = RowAddress(0);
  EXPECT_EQ(again, host.BufferBytes(buffer));
  EXPECT_EQ(again[35], 7);
  EXPECT_EQ(host.Count(Callback::kLockBuffer), 2);
  Release();
  EXPECT_FALSE(host.BufferIsLive(buffer));
  EXPECT_EQ(host.Count(Callback::kUnlockBuffer), 2);
  EXPECT_EQ(host.Count(Callback::kFreeBuffer), 1);
  EXPECT_TRUE(IsZero(*gStoredImage));
  UnlockStoredImage();
  EXPECT_EQ(host.Count(Callback::kUnlockBuffer), 2);  // only the handle
  ExpectClean(second.End());
  EXPECT_TRUE(IsZero(Kept(host)));
  EXPECT_EQ(host.LiveBuffers(), 0);
}

TEST_F(StoredImageTest, ReleaseOfAnEmptyRecordMakesNoHostCall) {
  CreateRecord();
  ModuleSession session(host);
  ASSERT_EQ(LockStoredImage(), noErr);
  const auto before = host.Counts();
  Release();
  EXPECT_EQ(host.Counts(), before);
  EXPECT_TRUE(IsZero(*gStoredImage));
  UnlockStoredImage();
  ExpectClean(session.End());
}

TEST_F(StoredImageTest, NewCaptureFreesTheHeldOneWithoutUnlocking) {
  CreateRecord();
  Capture(5, 2, 1);
  const BufferID held = Kept(host).bufferID;
  const int64_t unlocks = host.Count(Callback::kUnlockBuffer);
  Capture(3, 4, 50);
  EXPECT_FALSE(host.BufferIsLive(held));
  EXPECT_EQ(host.Count(Callback::kFreeBuffer), 1);
  // Each capture unlocks its own buffer once at the end; the held one was
  // not locked and is not unlocked before it is freed.
  EXPECT_EQ(host.Count(Callback::kUnlockBuffer), unlocks + 1);
  EXPECT_EQ(host.LiveBuffers(), 1);
  const StoredImage kept = Kept(host);
  EXPECT_EQ(kept.width, 3);
  EXPECT_EQ(kept.height, 4);
  EXPECT_EQ(host.BufferBytes(kept.bufferID)[35], 50 + 35);
}

TEST_F(StoredImageTest, UnlockWithoutBufferOnlyUnlocksTheHandle) {
  CreateRecord();
  ModuleSession session(host);
  ASSERT_EQ(LockStoredImage(), noErr);
  UnlockStoredImage();
  EXPECT_EQ(host.Count(Callback::kUnlockBuffer), 0);
  EXPECT_EQ(host.Count(Callback::kUnlockHandle), 2);  // create's and this one
  ExpectClean(session.End());
}

// ---- Failures ------------------------------------------------------------------

TEST_F(StoredImageTest, NoHandleFromTheHostLeavesParametersNull) {
  host.InjectFault({Callback::kNewHandle, 1});
  {
    ModuleSession session(host);
    EXPECT_EQ(CreateStoredImage(), memFullErr);
    EXPECT_EQ(Handle{gFilterRecord->parameters}, nullptr);
    ExpectClean(session.End());
  }
  EXPECT_EQ(host.LiveHandles(), 0);
}

TEST_F(StoredImageTest, UnlockableNewHandleIsGivenBackAndTheNextStartRetries) {
  host.InjectFault({Callback::kLockHandle, 1});
  {
    ModuleSession session(host);
    EXPECT_EQ(CreateStoredImage(), memFullErr);
    EXPECT_EQ(Handle{gFilterRecord->parameters}, nullptr);
    EXPECT_EQ(gStoredImage, nullptr);
    ExpectClean(session.End());
  }
  EXPECT_EQ(host.LiveHandles(), 0);
  EXPECT_EQ(host.Count(Callback::kDisposeHandle), 1);
  CreateRecord();
  EXPECT_TRUE(IsZero(Kept(host)));
}

TEST(StoredImageWithoutHandleCallbacks, RecordCannotBeMadeAndNothingCrashes) {
  velbrook::host::HostOptions options;
  options.offerHandleProcs = false;
  Host host(options);
  ModuleSession session(host);
  EXPECT_EQ(CreateStoredImage(), memFullErr);
  EXPECT_EQ(Handle{gFilterRecord->parameters}, nullptr);
  EXPECT_EQ(host.LiveHandles(), 0);
  ExpectClean(session.End());
}

TEST_F(StoredImageTest, LockWithoutHandleIsABadParameter) {
  ModuleSession session(host);
  EXPECT_EQ(LockStoredImage(), filterBadParameters);
  EXPECT_EQ(host.Count(Callback::kLockHandle), 0);
  ExpectClean(session.End());
}

TEST_F(StoredImageTest, RefusedLockLocksNothing) {
  CreateRecord();
  host.InjectFault({Callback::kLockHandle, host.Count(Callback::kLockHandle) + 1});
  ModuleSession session(host);
  EXPECT_EQ(LockStoredImage(), memFullErr);
  EXPECT_EQ(gStoredImage, nullptr);
  ExpectClean(session.End());
}

TEST_F(StoredImageTest, AllocationErrorIsPassedOnAndTheRecordStaysEmpty) {
  CreateRecord();
  host.InjectFault({Callback::kAllocateBuffer, 1, -1234});
  {
    ModuleSession session(host);
    ASSERT_EQ(LockStoredImage(), noErr);
    EXPECT_EQ(Allocate(8, 6, 3), -1234);
    EXPECT_TRUE(IsEmpty());
    EXPECT_EQ(gStoredImage->bufferID, nullptr);
    EXPECT_EQ(gStoredImage->width, 8);
    EXPECT_EQ(gStoredImage->height, 6);
    EXPECT_FALSE(gStoredImage->locked);
    UnlockStoredImage();
    ExpectClean(session.End());
  }
  EXPECT_EQ(host.LiveBuffers(), 0);
}

TEST_F(StoredImageTest, BufferLockGivingNoAddressFailsTheStepAndLocksNothing) {
  CreateRecord();
  Capture(4, 4, 0);
  host.InjectFault({Callback::kLockBuffer, host.Count(Callback::kLockBuffer) + 1});
  {
    ModuleSession session(host);
    ASSERT_EQ(LockStoredImage(), noErr);
    EXPECT_EQ(RowAddress(0), nullptr);
    EXPECT_FALSE(gStoredImage->locked);
    EXPECT_FALSE(IsEmpty());  // the capture is still held
    UnlockStoredImage();
    ExpectClean(session.End());
  }
  // The capture survives for a later invocation whose lock succeeds.
  ModuleSession session(host);
  ASSERT_EQ(LockStoredImage(), noErr);
  uint8_t* row = RowAddress(3);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row[0], 36);
  Release();
  UnlockStoredImage();
  ExpectClean(session.End());
  EXPECT_EQ(host.LiveBuffers(), 0);
}

TEST_F(StoredImageTest, RowAddressWithoutBufferAsksTheHostNothing) {
  CreateRecord();
  ModuleSession session(host);
  ASSERT_EQ(LockStoredImage(), noErr);
  EXPECT_EQ(RowAddress(0), nullptr);
  EXPECT_EQ(host.Count(Callback::kLockBuffer), 0);
  UnlockStoredImage();
  ExpectClean(session.End());
}

// ---- Sizes beyond the host's signed 32-bit buffer size ------------------------

struct SizeCase {
  int32_t width, height, channels;
  bool reachesHost;
  int32_t bytes;  // what the host is asked for when it is
};

class AllocationSize : public testing::TestWithParam<SizeCase> {};

TEST_P(AllocationSize, OnlySizesThatFitReachTheHost) {
  const SizeCase& c = GetParam();
  velbrook::host::HostOptions options;
  options.bufferLimit = 0;  // the host refuses every byte: nothing is made
  Host host(options);
  ModuleSession session(host);
  ASSERT_EQ(CreateStoredImage(), noErr);
  ASSERT_EQ(LockStoredImage(), noErr);
  EXPECT_EQ(Allocate(c.width, c.height, c.channels), memFullErr);
  if (c.reachesHost) {
    EXPECT_EQ(host.AllocationRequests(), std::vector<int32_t>{c.bytes});
    EXPECT_EQ(gStoredImage->rowBytes, c.width * c.channels);
  } else {
    EXPECT_EQ(host.Count(Callback::kAllocateBuffer), 0);
    EXPECT_TRUE(IsZero(*gStoredImage));
  }
  EXPECT_TRUE(IsEmpty());
  UnlockStoredImage();
  ExpectClean(session.End());
}

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Sizes, AllocationSize,
    testing::Values(
        // 2.7 GB: the 32-bit product would wrap to 2 700 000 000 − 2^32.
        SizeCase{30000, 30000, 3, false, 0},
        SizeCase{27000, 27000, 3, false, 0},
        SizeCase{26000, 26000, 3, true, 2028000000},
        SizeCase{715827882, 1, 3, true, 2147483646},  // the largest that fits
        SizeCase{715827883, 1, 3, false, 0},
        SizeCase{kMax, 0, 3, false, 0},  // a row too long even with no rows
        SizeCase{1, kMax, 3, false, 0},
        SizeCase{-1, 5, 3, false, 0},
        SizeCase{5, -1, 3, false, 0},
        SizeCase{-3, -7, 3, false, 0}));

}  // namespace
