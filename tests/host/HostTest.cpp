// Our host on its own, driven by small entry functions written here: what
// it hands the module, what it takes back, what it counts and what it
// refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

#include "Host.h"

namespace {

using velbrook::host::Callback;
using velbrook::host::Host;
using velbrook::host::HostOptions;
using velbrook::host::Sequence;

// The body of the test's module for the current test; the entry calls it.
std::function<void(int16_t selector, FilterRecord* record, int16_t* result)> gBody;
// Selectors in call order. They pile up over several Invoke calls until a test clears them.
std::vector<int16_t> gSelectors;
std::vector<void*> gBlocks;

// The entry's signature has no room for test context, so the call is logged and forwarded through
// globals. The block is cast to FilterRecord for every selector, although About passes an
// AboutRecord; a body that runs for About must not read it as a filter record.
void Entry(int16_t selector, void* block, intptr_t* data, int16_t* result) {
  gSelectors.push_back(selector);
  gBlocks.push_back(block);
  // Counts calls in the host's data slot, which lets a test see whether that slot lasts from one
  // invocation to the next.
  ++*data;
  if (gBody) gBody(selector, static_cast<FilterRecord*>(block), result);
}

class HostTest : public testing::Test {
 protected:
  void SetUp() override {
    gBody = nullptr;
    gSelectors.clear();
    gBlocks.clear();
  }
  // Bodies capture a test's locals by reference, so none may stay behind once the test has ended.
  void TearDown() override { gBody = nullptr; }

  // Document of w × h whose sample (x, y, plane) is x + 10·y + 100·plane.
  static void Pattern(Host& host, int32_t w, int32_t h) {
    // Samples are single bytes, so x + 10·y + 200 must stay within 255; the 4 × 6 document peaks
    // at 253. A failed ASSERT here leaves this helper but not the calling test.
    ASSERT_TRUE(host.document().Resize(w, h));
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        for (int32_t p = 0; p < 3; ++p) {
          host.document().Row(y)[x * 3 + p] = static_cast<uint8_t>(x + 10 * y + 100 * p);
        }
      }
    }
  }

  // Replaces the current body with one that acts on start alone; prepare, continue and finish then
  // do nothing beyond Entry's logging.
  static void OnStart(std::function<void(FilterRecord&, int16_t*)> body) {
    gBody = [body](int16_t selector, FilterRecord* r, int16_t* result) {
      if (selector == filterSelectorStart) body(*r, result);
    };
  }
};

TEST_F(HostTest, DeliversTheRequestedPlanesInterleaved) {
  Host host;
  Pattern(host, 5, 4);
  std::vector<uint8_t> seen;
  OnStart([&](FilterRecord& r, int16_t* result) {
    EXPECT_EQ(r.filterRect.bottom, 4);
    EXPECT_EQ(r.filterRect.right, 5);
    // A Rect lists top, left, bottom, right, with bottom and right exclusive. Two rows, two
    // columns and two planes make the 8 bytes copied below.
    r.inRect = Rect{1, 2, 3, 4};  // rows 1..2, columns 2..3
    r.inLoPlane = 1;
    r.inHiPlane = 2;
    *result = r.advanceState();
    const uint8_t* in = static_cast<const uint8_t*>(r.inData);
    // Taking both rows as one run also checks that no padding lies between them.
    seen.assign(in, in + 8);
    // An empty rectangle says that nothing more is wanted. Left as it was, it would make the
    // scripted sequence go on to the continue selector.
    r.inRect = Rect{};
  });
  const velbrook::host::InvocationResult result = host.Invoke(Entry);
  EXPECT_EQ(result.result, noErr);
  EXPECT_TRUE(result.Clean());
  // (x, y) = (2,1), (3,1), (2,2), (3,2); planes 1 and 2.
  const std::vector<uint8_t> expected = {112, 212, 113, 213, 122, 222, 123, 223};
  EXPECT_EQ(seen, expected);
  ASSERT_EQ(host.Advances().size(), 1u);
  // The log holds the rectangle as it stood at the call, although the body has emptied it since.
  EXPECT_EQ(host.Advances()[0].inRect.bottom, 3);
}

TEST_F(HostTest, TakesOneOutputPlaneAndLeavesTheOthers) {
  Host host;
  Pattern(host, 5, 4);
  OnStart([&](FilterRecord& r, int16_t* result) {
    r.outRect = Rect{1, 1, 3, 4};  // rows 1..2, columns 1..3
    r.outLoPlane = 1;
    r.outHiPlane = 1;
    *result = r.advanceState();
    uint8_t* out = static_cast<uint8_t*>(r.outData);
    // Three columns of one plane, with no padding by default.
    EXPECT_EQ(r.outRowBytes, 3);
    EXPECT_EQ(out[4], 122);  // (2, 2), plane 1, as the document holds it
    // Numbers the band's six bytes in order. Column 3 of row 2 is index 1 · 3 + 2 = 5, which is
    // the value the document must show there afterwards.
    for (int i = 0; i < 6; ++i) out[i] = static_cast<uint8_t>(i);
    // Emptying the rectangle does not discard the band: the host still takes the bytes written
    // before it.
    r.outRect = Rect{};
  });
  EXPECT_TRUE(host.Invoke(Entry).Clean());
  const uint8_t* row2 = host.document().Row(2);
  // (3, 2): plane 1 written, planes 0 and 2 as they were.
  EXPECT_EQ(row2[3 * 3 + 0], 23);
  EXPECT_EQ(row2[3 * 3 + 1], 5);
  EXPECT_EQ(row2[3 * 3 + 2], 223);
  EXPECT_EQ(host.document().Row(1)[1 * 3 + 1], 0);
  // Row 0 lies above the band and keeps 1 + 0 + 100.
  EXPECT_EQ(host.document().Row(0)[1 * 3 + 1], 101);  // outside the band
}

// Two requests of four rows over a height of six: the bands are rows 0..3 and 4..5, the second cut
// off at the document's bottom. Each stride is 4 columns · 3 planes + 3 bytes of padding = 15.
TEST_F(HostTest, TakesEachOutputBandIntoTheDocument) {
  HostOptions options;
  options.outRowPadding = 3;
  Host host(options);
  Pattern(host, 4, 6);
  std::vector<int32_t> strides;
  OnStart([&](FilterRecord& r, int16_t* result) {
    r.outLoPlane = 0;
    r.outHiPlane = 2;
    r.outRect = Rect{0, 0, 0, 4};
    for (int16_t top = 0; top < 6; top += 4) {
      r.outRect.top = top;
      r.outRect.bottom = static_cast<int16_t>(top + 4 < 6 ? top + 4 : 6);
      *result = r.advanceState();
      strides.push_back(r.outRowBytes);
      uint8_t* out = static_cast<uint8_t*>(r.outData);
      // The band arrives as the document holds it.
      EXPECT_EQ(out[0], 10 * top);
      // Write only the first row of each band.
      for (int i = 0; i < 12; ++i) out[i] = 7;
    }
    r.outRect = Rect{};
  });
  const velbrook::host::InvocationResult result = host.Invoke(Entry);
  EXPECT_TRUE(result.Clean());
  EXPECT_EQ(strides, (std::vector<int32_t>{15, 15}));
  ASSERT_EQ(host.CommittedBands().size(), 2u);
  EXPECT_EQ(host.CommittedBands()[1].top, 4);
  EXPECT_EQ(host.CommittedBands()[1].bottom, 6);
  // The first band at the second advanceState, the last one when start
  // returned.
  for (int32_t y : {0, 4}) EXPECT_EQ(host.document().Row(y)[11], 7) << y;
  for (int32_t y : {1, 3, 5}) {
    EXPECT_EQ(host.document().Row(y)[0], 10 * y) << y;  // unwritten: kept
  }
}

// A row here is 2 columns · 3 planes = 6 bytes, so index 6 is already outside it. The host reports
// one misuse even though the module itself returned success.
TEST_F(HostTest, WritingPastARowOfOutputIsMisuse) {
  HostOptions options;
  options.outRowPadding = 2;
  Host host(options);
  Pattern(host, 2, 2);
  OnStart([&](FilterRecord& r, int16_t* result) {
    r.outRect = Rect{0, 0, 1, 2};
    r.outHiPlane = 2;
    *result = r.advanceState();
    static_cast<uint8_t*>(r.outData)[6] = 0;  // first byte of the padding
    r.outRect = Rect{};
  });
  const velbrook::host::InvocationResult result = host.Invoke(Entry);
  EXPECT_FALSE(result.Clean());
  EXPECT_EQ(result.misuses, 1u);
}

TEST_F(HostTest, RequestOutsideTheDocumentIsRefused) {
  Host host;
  Pattern(host, 3, 3);
  OnStart([&](FilterRecord& r, int16_t* result) {
    // Bottom 4 exceeds the height of 3. The request is refused whole, not clipped to the rows that
    // exist: no data pointer, one misuse, and an error code which the body passes on as its
    // result.
    r.inRect = Rect{2, 0, 4, 3};
    r.inHiPlane = 2;
    *result = r.advanceState();
    EXPECT_EQ(r.inData, nullptr);
    r.inRect = Rect{};
  });
  EXPECT_EQ(host.Invoke(Entry).result, velbrook::host::kHostParamErr);
  EXPECT_EQ(host.Misuses().size(), 1u);
}

// With no body set, no rectangle is ever requested, so the scripted sequence skips continue (4)
// and runs prepare, start and finish. The sequence of every selector calls continue regardless.
TEST_F(HostTest, CallsTheSelectorsOfEachSequence) {
  Host host;
  host.Invoke(Entry, Sequence::kScripted);
  EXPECT_EQ(gSelectors, (std::vector<int16_t>{2, 3, 5}));
  gSelectors.clear();
  host.Invoke(Entry, Sequence::kPrepareStart);
  EXPECT_EQ(gSelectors, (std::vector<int16_t>{2, 3}));
  gSelectors.clear();
  // Cleared along with the selectors, so that index 0 is the About call of the last sequence.
  gBlocks.clear();
  host.Invoke(Entry, Sequence::kEverySelector);
  EXPECT_EQ(gSelectors, (std::vector<int16_t>{0, 1, 2, 3, 4, 5}));
  // About gets an AboutRecord, the others the FilterRecord.
  EXPECT_NE(gBlocks[0], gBlocks[1]);
  EXPECT_EQ(gBlocks[1], &host.record());
  // Reads the AboutRecord after Invoke has returned, so the record has to outlive that call.
  EXPECT_EQ(static_cast<AboutRecord*>(gBlocks[0])->sSPBasic, Host::BasicSuite());
}

// The body never calls advanceState: the host itself fills inData from the rectangle before each
// continue. Start asks for row 0, and the three continues then see 0, 10 and 20 as the first
// sample.
TEST_F(HostTest, ScriptedSequenceContinuesWhileTheModuleRequestsMore) {
  Host host;
  Pattern(host, 2, 3);
  int continues = 0;
  gBody = [&](int16_t selector, FilterRecord* r, int16_t*) {
    if (selector == filterSelectorStart) {
      r->inRect = Rect{0, 0, 1, 2};
      r->inHiPlane = 2;
    } else if (selector == filterSelectorContinue) {
      EXPECT_EQ(static_cast<uint8_t*>(r->inData)[0], 10 * continues);
      ++continues;
      r->inRect.top = r->inRect.bottom;
      r->inRect.bottom = static_cast<int16_t>(r->inRect.bottom + 1);
      // Row 3 would be outside the document, so the request is emptied there, which ends the loop
      // and leads to finish.
      if (r->inRect.top == 3) r->inRect = Rect{};
    }
  };
  host.Invoke(Entry);
  EXPECT_EQ(continues, 3);
  EXPECT_EQ(gSelectors.back(), filterSelectorFinish);
}

// A nonzero result from prepare ends the sequence at once: neither start nor finish is called, and
// the code becomes the invocation's result.
TEST_F(HostTest, ScriptedSequenceStopsAtAFailingSelector) {
  Host host;
  gBody = [](int16_t selector, FilterRecord*, int16_t* result) {
    if (selector == filterSelectorPrepare) *result = -1;
  };
  EXPECT_EQ(host.Invoke(Entry).result, -1);
  EXPECT_EQ(gSelectors, (std::vector<int16_t>{2}));
}

TEST_F(HostTest, KeepsParametersAndDataAcrossInvocations) {
  Host host;
  Handle made = nullptr;
  OnStart([&](FilterRecord& r, int16_t*) {
    // Null in the first invocation only. The second must find the same handle, still live, so the
    // host may not dispose of it or clear the field between runs.
    if (r.parameters == nullptr) {
      made = r.handleProcs->newProc(8);
      r.parameters = made;
    }
    // Compared as a copy: in the packed record the field is not aligned
    // for a reference to bind to.
    EXPECT_EQ(Handle{r.parameters}, made);
    EXPECT_EQ(r.bufferSpace, 1 << 20);
  });
  host.Invoke(Entry);
  host.Invoke(Entry);
  EXPECT_EQ(host.parameters(), made);
  EXPECT_EQ(host.data(), 6);  // three selectors, twice
  EXPECT_EQ(host.LiveHandles(), 1);
}

// Drives one selector by hand between BeginInvocation and EndInvocation. The entry leaves its
// result slot alone, so the 77 seen is the host's own initial value, and the called flags cover
// just the selector that was sent.
TEST_F(HostTest, ResultSlotKeepsWhatTheHostPutThere) {
  HostOptions options;
  options.initialResult = 77;
  Host host(options);
  host.BeginInvocation();
  EXPECT_EQ(host.CallSelector(Entry, filterSelectorStart), 77);
  const velbrook::host::InvocationResult result = host.EndInvocation();
  EXPECT_EQ(result.result, 77);
  EXPECT_TRUE(result.called[filterSelectorStart]);
  EXPECT_FALSE(result.called[filterSelectorPrepare]);
}

// Locks nest: two locks and one unlock leave a count of 1. What is still locked when the
// invocation ends is reported and makes the result unclean.
TEST_F(HostTest, AccountsForLocksAndRefusesWhatIsNotLive) {
  Host host;
  OnStart([&](FilterRecord& r, int16_t*) {
    Handle h = r.handleProcs->newProc(4);
    EXPECT_NE(r.handleProcs->lockProc(h, true), nullptr);
    EXPECT_NE(r.handleProcs->lockProc(h, true), nullptr);
    r.handleProcs->unlockProc(h);
    BufferID b = nullptr;
    EXPECT_EQ(r.bufferProcs->allocateProc(16, &b), noErr);
    // A new buffer is filled with a known byte up to its last position, so a module that reads
    // before writing does not find zeros by luck.
    EXPECT_EQ(host.BufferBytes(b)[15], velbrook::host::kFreshByte);
    EXPECT_NE(r.bufferProcs->lockProc(b, true), nullptr);
    EXPECT_EQ(host.HandleLockCount(h), 1);
    EXPECT_EQ(host.BufferLockCount(b), 1);
  });
  velbrook::host::InvocationResult result = host.Invoke(Entry);
  EXPECT_EQ(result.lockedHandles, 1);
  EXPECT_EQ(result.lockedBuffers, 1);
  EXPECT_FALSE(result.Clean());

  // Clearing the log does not release memory: the handle and the 16-byte buffer from the first run
  // are still counted as live at the end.
  host.ClearLog();
  OnStart([&](FilterRecord& r, int16_t*) {
    // An address the host never gave out. The host has to recognise it without following it; each
    // of the three calls below counts as one misuse.
    Handle stale = reinterpret_cast<Handle>(uintptr_t{8});
    EXPECT_EQ(r.handleProcs->lockProc(stale, true), nullptr);
    r.handleProcs->disposeProc(stale);
    r.bufferProcs->freeProc(reinterpret_cast<BufferID>(uintptr_t{8}));
  });
  result = host.Invoke(Entry);
  EXPECT_EQ(result.misuses, 3u);
  EXPECT_EQ(host.LiveHandles(), 1);
  EXPECT_EQ(host.LiveBuffers(), 1);
  EXPECT_EQ(host.LiveBufferBytes(), 16);
}

TEST_F(HostTest, FaultsFireAtTheirCallAndCountsEnumerateEveryCall) {
  Host host;
  // A fault names a callback, the number of the call at which it fires, and the code to return.
  // The second advanceState thus gives -7 while the first and third succeed.
  host.InjectFault({Callback::kAdvanceState, 2, -7});
  host.InjectFault({Callback::kAbortProc, 3});
  host.InjectFault({Callback::kNewHandle, 1});
  // The last field makes the fault persist: lock call 2 and every later one fail.
  host.InjectFault({Callback::kLockBuffer, 2, 0, true});
  std::vector<OSErr> advances;
  std::vector<bool> aborts;
  std::vector<bool> locks;
  OnStart([&](FilterRecord& r, int16_t*) {
    for (int i = 0; i < 3; ++i) advances.push_back(r.advanceState());
    for (int i = 0; i < 4; ++i) aborts.push_back(r.abortProc() != 0);
    EXPECT_EQ(r.handleProcs->newProc(1), nullptr);
    BufferID b = nullptr;
    ASSERT_EQ(r.bufferProcs->allocateProc(1, &b), noErr);
    for (int i = 0; i < 3; ++i) {
      Ptr p = r.bufferProcs->lockProc(b, true);
      locks.push_back(p != nullptr);
      // A failed lock takes no count, so only successful ones are undone; the locks must balance
      // for the result to be clean.
      if (p != nullptr) r.bufferProcs->unlockProc(b);
    }
    r.bufferProcs->freeProc(b);
    r.progressProc(1, 2);
  });
  const velbrook::host::InvocationResult result = host.Invoke(Entry);
  EXPECT_TRUE(result.Clean());
  EXPECT_EQ(advances, (std::vector<OSErr>{0, -7, 0}));
  EXPECT_EQ(aborts, (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(locks, (std::vector<bool>{true, false, false}));
  // One each for advanceState, abortProc and newProc, and two for the persistent lock fault.
  EXPECT_EQ(host.FaultsFired(), 5);
  // Calls that a fault made fail are counted too.
  EXPECT_EQ(host.Count(Callback::kAdvanceState), 3);
  EXPECT_EQ(host.Count(Callback::kLockBuffer), 3);
  EXPECT_EQ(host.Count(Callback::kProgressProc), 1);
  ASSERT_EQ(host.Progress().size(), 1u);
  EXPECT_EQ(host.Progress()[0].total, 2);
  EXPECT_EQ(host.LiveBuffers(), 0);
  EXPECT_FALSE(velbrook::host::CanFail(Callback::kFree));
  EXPECT_TRUE(velbrook::host::CanFail(Callback::kGetEnumerated));
}

// The host catches what leaves the entry and records it, so Invoke returns normally and the test
// goes on.
TEST_F(HostTest, RecordsAnExceptionThrownOutOfTheEntry) {
  Host host;
  OnStart([](FilterRecord&, int16_t*) { throw std::runtime_error("escaped"); });
  const velbrook::host::InvocationResult result = host.Invoke(Entry);
  EXPECT_TRUE(result.exceptionEscaped);
  EXPECT_FALSE(result.Clean());
}

// Walks the whole exchange: the command set on the host arrives as a handle, the module reads it
// through the suite, then leaves its own descriptor in the same field for the host to decode.
TEST_F(HostTest, AnswersTheDescriptorSuiteAndReadsTheAnswer) {
  Host host;
  host.SetCommand(velbrook::host::MakeCommand(FourCC("GVrs")));
  OnStart([&](FilterRecord& r, int16_t*) {
    const void* table = nullptr;
    ASSERT_EQ(r.sSPBasic->AcquireSuite(kPSActionDescriptorSuite,
                                       kPSActionDescriptorSuiteVersion, &table),
              kSPNoError);
    auto* suite = static_cast<const PSActionDescriptorProcs*>(table);
    PIActionDescriptor in = nullptr;
    ASSERT_EQ(suite->HandleToDescriptor(r.descriptorParameters->descriptor, &in), noErr);
    DescriptorEnumTypeID type = 0;
    DescriptorEnumID value = 0;
    EXPECT_EQ(suite->GetEnumerated(in, FourCC("Act "), &type, &value), noErr);
    EXPECT_EQ(value, FourCC("GVrs"));
    EXPECT_EQ(suite->GetEnumerated(in, FourCC("Ksrp"), &type, &value),
              velbrook::host::kHostNoSuchKey);
    // HandleToDescriptor made an object separate from the handle, and the caller has to free it.
    suite->Free(in);
    PIActionDescriptor out = nullptr;
    ASSERT_EQ(suite->Make(&out), noErr);
    suite->PutString(out, FourCC("KVrs"), "2.01");
    // AsHandle overwrites this field, so the command's handle must be disposed of first or it
    // would stay live with nothing pointing to it.
    r.handleProcs->disposeProc(r.descriptorParameters->descriptor);
    ASSERT_EQ(suite->AsHandle(out, &r.descriptorParameters->descriptor), noErr);
    // The handle holds its own encoding, so the object can go before the host reads the answer.
    suite->Free(out);
    r.sSPBasic->ReleaseSuite(kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion);
  });
  const velbrook::host::InvocationResult result = host.Invoke(Entry);
  EXPECT_TRUE(result.Clean());
  EXPECT_TRUE(result.answered);
  EXPECT_EQ(result.answer.String(FourCC("KVrs")), std::string("2.01"));
  EXPECT_EQ(host.LiveHandles(), 0);  // the host disposed of the answer
  EXPECT_EQ(host.HeldSuites(), 0);
}

// The records as the module finds them, read as raw bytes at the host's
// published offsets (written here, not taken from our header).
template <typename T>
T At(const void* base, size_t offset) {
  T value;
  // Copies the bytes because a field of the packed record may not be aligned for its type, which a
  // direct typed read would need.
  std::memcpy(&value, static_cast<const unsigned char*>(base) + offset, sizeof value);
  return value;
}

TEST_F(HostTest, HandsOutThePublishedLayout) {
  Host host;
  Pattern(host, 7, 5);
  OnStart([&](FilterRecord& r, int16_t*) {
    const void* record = &r;
    // The rectangle starts at 34 and holds four 16-bit values, so bottom is 4 bytes in and right
    // 6.
    EXPECT_EQ(At<int16_t>(record, 34 + 4), 5);  // filterRect.bottom
    EXPECT_EQ(At<int16_t>(record, 34 + 6), 7);  // filterRect.right
    EXPECT_EQ(At<const void*>(record, 224), static_cast<const void*>(Host::BufferTable()));
    EXPECT_EQ(At<const void*>(record, 256), static_cast<const void*>(Host::HandleTable()));
    EXPECT_EQ(At<const void*>(record, 464), static_cast<const void*>(Host::BasicSuite()));
    EXPECT_NE(At<const void*>(record, 4), nullptr);    // abortProc
    EXPECT_NE(At<const void*>(record, 12), nullptr);   // progressProc
    EXPECT_NE(At<const void*>(record, 280), nullptr);  // advanceState
    EXPECT_NE(At<const void*>(record, 432), nullptr);  // descriptorParameters
    // Everything the host does not set reads zero, also past the 556 bytes
    // of the record that newer hosts fill.
    for (size_t offset = 500; offset < 1024; ++offset) {
      ASSERT_EQ(At<unsigned char>(record, offset), 0) << "offset " << offset;
    }
    EXPECT_EQ(At<const void*>(record, 148), nullptr);  // hostProc

    const void* handles = Host::HandleTable();
    EXPECT_EQ(At<int16_t>(handles, 0), 1);  // version
    EXPECT_EQ(At<int16_t>(handles, 2), 8);  // routines that follow
    const void* buffers = Host::BufferTable();
    EXPECT_EQ(At<int16_t>(buffers, 0), 2);
    EXPECT_EQ(At<int16_t>(buffers, 2), 5);
  });
  const velbrook::host::InvocationResult result = host.Invoke(Entry);
  EXPECT_TRUE(result.Clean());
}

// Treats the suite as 46 pointers of 8 bytes. Each place must be filled, and each unused one must
// return the unimplemented code and add exactly one misuse.
TEST_F(HostTest, EveryDescriptorRoutineTheModuleDoesNotUseIsATrap) {
  Host host;
  const void* table = nullptr;
  ASSERT_EQ(Host::BasicSuite()->AcquireSuite(kPSActionDescriptorSuite,
                                             kPSActionDescriptorSuiteVersion, &table),
            kSPNoError);
  // Make 0, Free 1, HasKey 4, PutString 12, PutEnumerated 17,
  // GetEnumerated 31, AsHandle 39, HandleToDescriptor 40.
  const std::vector<size_t> used = {0, 1, 4, 12, 17, 31, 39, 40};
  for (size_t index = 0; index < 46; ++index) {
    SCOPED_TRACE(index);
    auto routine = At<OSErr (*)()>(table, index * 8);
    ASSERT_NE(routine, nullptr);
    // The used routines expect arguments, so they must not be called through this empty signature.
    if (std::find(used.begin(), used.end(), index) != used.end()) continue;
    const size_t misuses = host.Misuses().size();
    EXPECT_EQ(routine(), velbrook::host::kHostUnimplemented);
    EXPECT_EQ(host.Misuses().size(), misuses + 1);
  }
  // The used places are the routines the module relies on: Make at 0 and
  // Free at 1 make and free a descriptor object.
  PIActionDescriptor made = nullptr;
  EXPECT_EQ(At<OSErr (*)(PIActionDescriptor*)>(table, 0 * 8)(&made), noErr);
  EXPECT_EQ(host.LiveDescriptors(), 1);
  EXPECT_EQ(At<OSErr (*)(PIActionDescriptor)>(table, 1 * 8)(made), noErr);
  EXPECT_EQ(host.LiveDescriptors(), 0);
  Host::BasicSuite()->ReleaseSuite(kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion);
}

TEST_F(HostTest, TheOtherTablesTrapTheirUnusedRoutinesToo) {
  Host host;
  const void* handles = Host::HandleTable();
  // Each call gets a cast to a signature it can be called with. Those returning nothing show up
  // only in the misuse count.
  EXPECT_EQ(At<int32_t (*)(Handle)>(handles, 24)(nullptr), 0);          // getSizeProc
  EXPECT_EQ(At<OSErr (*)(Handle, int32_t)>(handles, 32)(nullptr, 0),    // setSizeProc
            velbrook::host::kHostUnimplemented);
  At<void (*)()>(handles, 56)();                                      // recoverSpaceProc
  At<void (*)()>(handles, 64)();                                      // disposeRegularHandleProc
  EXPECT_EQ(At<int32_t (*)()>(Host::BufferTable(), 40)(), 0);           // spaceProc
  for (size_t offset = 16; offset <= 48; offset += 8) {                 // IsEqual .. Undefined
    At<void (*)()>(Host::BasicSuite(), offset)();
  }
  // Four handle routines, the buffer table's one, and five of the basic suite at offsets 16 to 48.
  EXPECT_EQ(host.Misuses().size(), 10u);
}

// No Host is constructed here, yet the static tables can still be called. Allocations must report
// failure and leave the output null, acquiring a suite must fail, and releasing one is accepted.
TEST_F(HostTest, CallbacksWithoutACurrentHostFailSafely) {
  HandleProcs* handles = Host::HandleTable();
  BufferProcs* buffers = Host::BufferTable();
  BufferID b = nullptr;
  EXPECT_EQ(handles->newProc(4), nullptr);
  EXPECT_EQ(buffers->allocateProc(4, &b), memFullErr);
  EXPECT_EQ(b, nullptr);
  const void* suite = nullptr;
  EXPECT_NE(Host::BasicSuite()->AcquireSuite(kPSActionDescriptorSuite, 3, &suite), 0);
  EXPECT_EQ(Host::BasicSuite()->ReleaseSuite(kPSActionDescriptorSuite, 3), 0);
}

}  // namespace
