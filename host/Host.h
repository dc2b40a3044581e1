// Our own host: plays the host application's side of the filter plug-in
// interface, so the module can be run and tested anywhere.
//
// It keeps a document, builds the FilterRecord for each selector, and answers
// every callback the module uses: advanceState, abortProc, progressProc,
// handles, buffers, the basic suite and the action-descriptor suite. Every
// callback is counted and accounted for (live and locked handles, buffers,
// descriptor objects, held suites), and any failable callback can be made to
// fail at its n-th call. It never exits, prints or throws on the module's
// behalf: refusals come back as the callback's failure value and misuse is
// recorded in Misuses().
//
// The callbacks are plain C function pointers, so they find their host
// through one process-wide "current host": the most recently constructed
// Host that is still alive (destroying it makes the previous one current
// again). Use one Host at a time per process, from one thread. Callbacks
// arriving with no current host fail safely. The function tables themselves
// are static, so a module that releases its suites at unload after the host
// is gone calls into a valid table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Descriptor.h"
#include "Document.h"
#include "HostInterface.h"
#include "PixelStream.h"
#include "HostMemory.h"
#include "StreamWorker.h"

namespace velbrook::host {

// Every callback the host offers, in a fixed order for tables and sweeps.
enum class Callback : int {
  kAdvanceState,
  kAbortProc,
  kProgressProc,
  kNewHandle,
  kDisposeHandle,
  kLockHandle,
  kUnlockHandle,
  kAllocateBuffer,
  kLockBuffer,
  kUnlockBuffer,
  kFreeBuffer,
  kAcquireSuite,
  kReleaseSuite,
  kMake,
  kFree,
  kHandleToDescriptor,
  kAsHandle,
  kHasKey,
  kGetEnumerated,
  kPutEnumerated,
  kPutString,
};
constexpr int kCallbackCount = 21;

const char* CallbackName(Callback callback);  // e.g. "bufferProcs.lockProc"

// Whether a fault can be injected at this callback, and what it does:
// advanceState, allocateProc, AcquireSuite and the descriptor operations
// return the fault's code; abortProc answers true; the handle callbacks'
// newProc and lockProc and the buffer lockProc return null (no handle made,
// no lock taken). Callbacks without a result, and Free (whose result the
// module ignores), cannot fail.
bool CanFail(Callback callback);

// Make the `call`-th call of `callback` fail (1-based, counted over the
// host's life, the same count Count() reports), or with `persistent` that
// call and every later one.
struct Fault {
  Callback callback = Callback::kAdvanceState;
  int64_t call = 1;
  int32_t code = memFullErr;
  bool persistent = false;
};

// Which selectors one invocation calls. kScripted and kPrepareStart stop at
// the first selector that leaves a non-zero result slot.
enum class Sequence {
  // As a host runs a scripted filter: prepare, start, continue while the
  // module still requests a rectangle (each request delivered first, as
  // advanceState would), then finish.
  kScripted,
  // About, parameters, prepare, start, continue, finish, each once,
  // whatever they return.
  kEverySelector,
  // Prepare, then start.
  kPrepareStart,
};

struct HostOptions {
  bool offerBasicSuite = true;            // sSPBasic null otherwise
  bool offerHandleProcs = true;           // handleProcs null otherwise
  bool offerDescriptorParameters = true;  // descriptorParameters null otherwise
  // HandleToDescriptor with a null handle: an empty descriptor, or else
  // kHostParamErr.
  bool nullHandleReadsEmpty = true;
  int16_t initialResult = 0;  // what each result slot holds before a call
  int32_t offeredBufferSpace = 1 << 20;
  int32_t offeredMaxSpace = 1 << 28;
  // Extra bytes after each row of outData; they must stay untouched.
  int32_t outRowPadding = 0;
  // Total bytes of live buffers the host grants; beyond, memFullErr.
  int64_t bufferLimit = std::numeric_limits<int64_t>::max();
  // New handles and buffers start as kFreshByte, not zero, so that reading
  // memory nobody wrote shows. Without it a buffer's pages are touched only
  // when the module writes them.
  bool fillFreshMemory = true;
  // The user's side while the module runs, for the command line: asked at
  // every abortProc that no fault answers (true stops the module as a user
  // abort does), and told of every progressProc. Empty for none.
  std::function<bool()> userAbort;
  std::function<void(int32_t done, int32_t total)> progressObserver;
  // A pixel stream's rows are read ahead on one thread of the host's while
  // the module copies the rows it has, and each output band is written on
  // another while the module renders the next. The stream is called with
  // the same rows in the same order, one call at a time, and the module
  // gets the same rows; a band the stream fails to take then fails the
  // advanceState after the next one (or, for the last two bands, only the
  // stream's failure tells). Off: every read and write happens inside the
  // advanceState that needs it. A stream that is not CallableAside() is
  // always called in turn.
  bool overlapStreams = true;
  // Nor is an image smaller than this many bytes of RGB: its stages take
  // less time than handing them to a thread, and a small job then starts
  // no thread (a batch of small files under a process limit has none to
  // spare).
  int64_t overlapFromBytes = int64_t{1} << 20;
};

constexpr uint8_t kFreshByte = 0xA5;
// Our host's own refusals (besides memFullErr).
constexpr OSErr kHostParamErr = -50;      // bad argument from the module
constexpr OSErr kHostNoSuchKey = -1715;   // descriptor has no such key
constexpr OSErr kHostWrongType = -1700;   // key holds another kind of value
constexpr OSErr kHostBadFormat = -1701;   // handle is not a descriptor
constexpr SPErr kHostSuiteNotFound = static_cast<SPErr>(0x53214664);  // "S!Fd"
// A pixel stream could not give or take the rows (see PixelStream.h).
constexpr OSErr kHostStreamErr = -36;
// What a routine of a host table that the module never calls answers (the
// classic "unimplemented trap"); reaching one is also recorded as a misuse.
constexpr OSErr kHostUnimplemented = -4;

struct AdvanceCall {
  Rect inRect;
  int16_t inLoPlane, inHiPlane;
  Rect outRect;
  int16_t outLoPlane, outHiPlane;
  OSErr result;
};

struct ProgressCall {
  int32_t done, total;
};

constexpr int kSelectorCount = 6;

struct InvocationResult {
  // The start selector's result slot; if an earlier selector failed, that
  // one's (the host then stops calling).
  int16_t result = 0;
  std::array<bool, kSelectorCount> called{};
  std::array<int16_t, kSelectorCount> selectorResults{};

  // The descriptor field holds a handle other than the command's: the
  // module answered. `answer` is that handle's content when readable.
  bool answered = false;
  bool answerReadable = false;
  Descriptor answer;

  bool exceptionEscaped = false;  // something was thrown out of PluginMain

  // Accounting when the invocation ended.
  int32_t lockedHandles = 0;
  int32_t lockedBuffers = 0;
  int32_t liveDescriptors = 0;
  size_t misuses = 0;  // Misuses().size() at the end

  // Nothing locked, no descriptor object alive, nothing thrown, no misuse.
  bool Clean() const;
};

class Host {
 public:
  explicit Host(HostOptions options = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const HostOptions& options() const { return options_; }
  Document& document() { return document_; }
  const Document& document() const { return document_; }

  // Serve advanceState from `stream` in place of the document (null: the
  // document again); it must outlive its use. Input and output rows are
  // then handed over without a copy into or out of the document, and the
  // band buffers are not filled before the module writes them.
  void SetPixelStream(PixelStream* stream);
  // What the stream threw when it failed (an advanceState then failed with
  // kHostStreamErr, or the last band, taken when a selector returned, was
  // lost); null when it has not failed.
  std::exception_ptr StreamFailure() const { return streamFailure_; }

  // The filter rectangle; by default the whole image at each invocation.
  void SetFilterRect(Rect rect);
  void UseWholeDocument();

  // The command every following invocation gets, as a fresh handle in
  // descriptorParameters. SetCommandBytes hands raw bytes (any content);
  // SetNoCommand a null handle.
  void SetCommand(const Descriptor& command);
  void SetCommandBytes(std::vector<char> bytes);
  void SetNoCommand();

  // One whole invocation of `entry`.
  InvocationResult Invoke(PluginMainProc entry,
                          Sequence sequence = Sequence::kScripted);

  // The same in parts, for tests that drive the module's functions
  // themselves: BeginInvocation builds the record (the returned address
  // stays valid until the next BeginInvocation), CallSelector calls one
  // selector, EndInvocation takes the last output into the document, reads
  // and disposes of the answer, and reports.
  FilterRecord* BeginInvocation();
  int16_t CallSelector(PluginMainProc entry, int16_t selector);
  InvocationResult EndInvocation();
  bool InInvocation() const { return inInvocation_; }
  FilterRecord& record() { return *record_; }
  // The result slot handed with the latest call (reset to initialResult
  // by each CallSelector and by BeginInvocation).
  int16_t* resultSlot() { return &resultSlot_; }

  // Kept across invocations, as the host keeps them.
  Handle parameters() const { return parameters_; }
  intptr_t data() const { return data_; }

  // Faults.
  void InjectFault(const Fault& fault);
  void ClearFaults();
  int64_t Count(Callback callback) const;
  const std::array<int64_t, kCallbackCount>& Counts() const { return counts_; }
  int64_t FaultsFired() const { return faultsFired_; }

  // Accounting.
  int32_t LiveHandles() const;
  int32_t LockedHandles() const;
  int32_t LiveBuffers() const;
  int32_t LockedBuffers() const;
  int64_t LiveBufferBytes() const;
  int32_t LiveDescriptors() const;
  int32_t HeldSuites() const { return heldSuites_; }
  bool HandleIsLive(Handle handle) const;
  int32_t HandleLockCount(Handle handle) const;  // -1 when not live
  bool BufferIsLive(BufferID buffer) const;
  int32_t BufferLockCount(BufferID buffer) const;  // -1 when not live
  // Contents, for checks; null when not live.
  const char* HandleBytes(Handle handle) const;
  const uint8_t* BufferBytes(BufferID buffer) const;

  // What happened, in order. The logs grow until ClearLog(): a long run
  // through one host clears them as it goes.
  const std::vector<std::string>& Misuses() const { return misuses_; }
  const std::vector<AdvanceCall>& Advances() const { return advances_; }
  const std::vector<ProgressCall>& Progress() const { return progress_; }
  const std::vector<int32_t>& AllocationRequests() const { return allocations_; }
  // Output bands taken into the document, in order.
  const std::vector<Rect>& CommittedBands() const { return committed_; }
  void ClearLog();

  // The host's tables, for callers that build their own records.
  static HandleProcs* HandleTable();
  static BufferProcs* BufferTable();
  static SPBasicSuite* BasicSuite();
  static const PSActionDescriptorProcs* DescriptorSuite();
  static AdvanceStateProc AdvanceStateTable();
  static TestAbortProc AbortTable();
  static ProgressProc ProgressTable();

  struct State;  // the accounted memory and descriptor objects

 private:
  friend struct Callbacks;

  std::optional<int32_t> Fails(Callback callback);  // counts the call too
  void Misuse(std::string what);
  OSErr Deliver();
  // Input rows delivered: the large buffers' pages are faulted in ahead of
  // a copy that keeps pace with them (see HostMemory).
  void PageInAhead();
  // False when a stream failed to take the band.
  bool CommitOutput();
  OSErr DeliverStream();
  bool Overlapped() const;
  OSErr DeliverStreamInput(int32_t top, int32_t rows, size_t rowBytes);
  bool CommitStream();
  void StartReadAhead(int32_t top, int32_t requestRows, size_t rowBytes);
  // Waits for the stream's jobs in hand, keeping a write's failure.
  void SettleStream();
  uint8_t* StreamBuffer(HostMemory& buffer, size_t size);
  int32_t ImageWidth() const;
  int32_t ImageHeight() const;
  void RunScripted(PluginMainProc entry);
  Handle MakeHandle(const std::vector<char>& bytes);
  void DropHandle(Handle handle);

  HostOptions options_;
  Host* previous_;
  Document document_;
  std::optional<Rect> filterRect_;

  enum class CommandKind { kNone, kBytes };
  CommandKind commandKind_ = CommandKind::kNone;
  std::vector<char> commandBytes_;

  std::unique_ptr<State> state_;
  // The filter record lives at the start of a larger zero-filled block, as
  // a newer host's longer record would: a module that read past the fields
  // it knows would find zeros, not another object.
  std::unique_ptr<std::max_align_t[]> recordBlock_;
  FilterRecord* record_;
  std::unique_ptr<AboutRecord> about_;
  PIDescriptorParameters descriptorBlock_{};
  Handle commandHandle_ = nullptr;
  Handle parameters_ = nullptr;
  intptr_t data_ = 0;
  int16_t resultSlot_ = 0;
  bool inInvocation_ = false;
  InvocationResult pending_;
  size_t misusesAtBegin_ = 0;

  std::array<int64_t, kCallbackCount> counts_{};
  std::vector<Fault> faults_;
  int64_t faultsFired_ = 0;
  int32_t heldSuites_ = 0;

  // The band handed out by the latest advanceState, taken into the
  // document at the next one and when a selector returns.
  std::vector<uint8_t> inBuffer_;
  std::vector<uint8_t> outBuffer_;
  Rect outBand_{};
  int16_t outBandLo_ = 0, outBandHi_ = -1;
  int32_t outBandRowBytes_ = 0;

  // Streaming: the next row each way, and buffers kept across requests.
  PixelStream* stream_ = nullptr;
  std::exception_ptr streamFailure_;
  // The module stopped (an abort answered, a failure) while it held a
  // band: a stream is not handed that band, which it never wrote.
  bool bandAbandoned_ = false;
  int32_t streamRowIn_ = 0;
  int32_t streamRowOut_ = 0;
  HostMemory streamIn_;
  HostMemory streamOut_;
  // Overlapped (HostOptions::overlapStreams): rows read ahead in batches,
  // the one being served and the next, and the band being written.
  struct ReadBatch {
    HostMemory bytes;
    int32_t top = 0;
    int32_t planned = 0;  // rows asked of the stream
    int32_t rows = 0;     // rows it gave
    std::exception_ptr failure;  // what the read after those threw
  };
  ReadBatch served_;
  ReadBatch ahead_;
  HostMemory writing_;
  Rect writingBand_{};
  // After the buffers: destroyed first, each waits for its job.
  std::unique_ptr<StreamWorker> reader_;
  std::unique_ptr<StreamWorker> writer_;

  std::vector<std::string> misuses_;
  std::vector<AdvanceCall> advances_;
  std::vector<ProgressCall> progress_;
  std::vector<int32_t> allocations_;
  std::vector<Rect> committed_;
};

}  // namespace velbrook::host
