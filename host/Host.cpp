// Our host: invocations, accounting and fault injection (see Host.h). The
// callbacks themselves are in HostCallbacks.cpp.
#include "Host.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "HostState.h"

namespace velbrook::host {

// Runs a filter module's entry point as a host application would and reports what the module did.
// BeginInvocation builds a fresh record and command handle, CallSelector passes them to the module
// and takes back its output band, and EndInvocation reads the answer and closes the accounts.
// Pixels leave the document through Deliver() and return through CommitOutput(), with outBand_
// remembering the band that is out between the two. Data handle, parameters, call counts and logs
// outlive an invocation; the pending result does not. The callbacks reach their host through
// gCurrentHost, which each new Host takes over.
Host* gCurrentHost = nullptr;

namespace {

// Indexed by the numeric value of Callback, so the order must match the enum exactly; a callback
// added in the middle there needs its name in the same place here.
constexpr const char* kCallbackNames[kCallbackCount] = {
    "advanceState",
    "abortProc",
    "progressProc",
    "handleProcs.newProc",
    "handleProcs.disposeProc",
    "handleProcs.lockProc",
    "handleProcs.unlockProc",
    "bufferProcs.allocateProc",
    "bufferProcs.lockProc",
    "bufferProcs.unlockProc",
    "bufferProcs.freeProc",
    "AcquireSuite",
    "ReleaseSuite",
    "Make",
    "Free",
    "HandleToDescriptor",
    "AsHandle",
    "HasKey",
    "GetEnumerated",
    "PutEnumerated",
    "PutString",
};


// The block the filter record lives in: the record and as much again.
constexpr size_t kRecordBlockUnits =
    2 * ((sizeof(FilterRecord) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));

// A continue selector per requested rectangle: far more than any module
// that is not stuck needs.
constexpr int kMaxContinueCalls = 1 << 16;


// Tests against the document's size at the moment of the call. CommitOutput() relies on this to
// notice a document that was resized after Deliver() had accepted the band.
bool Within(const Rect& r, const Document& d) {
  return WithinSize(r, d.width(), d.height());
}


size_t Index(Callback callback) { return static_cast<size_t>(callback); }

// One row of `width` pixels, planes lo..hi, between the document's
// interleaved pixels and a packed band. All the planes (what an RGB filter
// asks for) are the same bytes in both, so one copy does.
void PackRow(const uint8_t* pixels, uint8_t* packed, int32_t width, int32_t lo, int32_t hi) {
  if (lo == 0 && hi == Document::kChannels - 1) {
    std::memcpy(packed, pixels, static_cast<size_t>(width) * Document::kChannels);
    return;
  }
  // The source moves a whole pixel at a time while the packed side grows by the chosen planes
  // only. With lo = hi = 1 and two pixels, bytes 1 and 4 land in packed[0] and packed[1].
  for (int32_t x = 0; x < width; ++x, pixels += Document::kChannels) {
    for (int32_t p = lo; p <= hi; ++p) *packed++ = pixels[p];
  }
}

// The inverse of PackRow. Planes outside lo..hi keep what the document already holds, so a filter
// that works on one plane leaves the others alone.
void UnpackRow(const uint8_t* packed, uint8_t* pixels, int32_t width, int32_t lo, int32_t hi) {
  if (lo == 0 && hi == Document::kChannels - 1) {
    std::memcpy(pixels, packed, static_cast<size_t>(width) * Document::kChannels);
    return;
  }
  for (int32_t x = 0; x < width; ++x, pixels += Document::kChannels) {
    for (int32_t p = lo; p <= hi; ++p) pixels[p] = *packed++;
  }
}

}  // namespace

const char* CallbackName(Callback callback) {
  return kCallbackNames[Index(callback)];
}

// Fails() consults this before it looks at any fault, so a fault injected at a callback missing
// from this list is counted past but never fires.
bool CanFail(Callback callback) {
  switch (callback) {
    case Callback::kAdvanceState:
    case Callback::kAbortProc:
    case Callback::kNewHandle:
    case Callback::kLockHandle:
    case Callback::kAllocateBuffer:
    case Callback::kLockBuffer:
    case Callback::kAcquireSuite:
    case Callback::kMake:
    case Callback::kHandleToDescriptor:
    case Callback::kAsHandle:
    case Callback::kHasKey:
    case Callback::kGetEnumerated:
    case Callback::kPutEnumerated:
    case Callback::kPutString:
      return true;
    default:
      return false;
  }
}

bool InvocationResult::Clean() const {
  return lockedHandles == 0 && lockedBuffers == 0 && liveDescriptors == 0 &&
         !exceptionEscaped && misuses == 0;
}

// previous_ is read from gCurrentHost in the initializer list, before the body replaces it.
// record_ only points into recordBlock_, which owns the memory, so the block has to be declared
// first in the class.
Host::Host(HostOptions options)
    : options_(options),
      previous_(gCurrentHost),
      state_(std::make_unique<State>()),
      recordBlock_(std::make_unique<std::max_align_t[]>(kRecordBlockUnits)),
      record_(new (recordBlock_.get()) FilterRecord{}),
      about_(std::make_unique<AboutRecord>()) {
  gCurrentHost = this;
}

Host::~Host() {
  // Only the current host gives up the place; destroying an older one leaves the newer one
  // current.
  if (gCurrentHost == this) gCurrentHost = previous_;
}

void Host::SetFilterRect(Rect rect) { filterRect_ = rect; }
void Host::UseWholeDocument() { filterRect_.reset(); }

void Host::SetCommand(const Descriptor& command) {
  commandKind_ = CommandKind::kBytes;
  // Encoded right away, so later changes to the caller's descriptor do not reach the module.
  commandBytes_ = EncodeDescriptor(command);
}

void Host::SetCommandBytes(std::vector<char> bytes) {
  commandKind_ = CommandKind::kBytes;
  commandBytes_ = std::move(bytes);
}

void Host::SetNoCommand() {
  commandKind_ = CommandKind::kNone;
  commandBytes_.clear();
}

// ---- Faults and misuse ---------------------------------------------------

std::optional<int32_t> Host::Fails(Callback callback) {
  // Counted before anything can return, so callbacks that cannot fail show up in Count() as well,
  // and call numbers start at 1.
  const int64_t call = ++counts_[Index(callback)];
  if (!CanFail(callback)) return std::nullopt;
  for (const Fault& fault : faults_) {
    if (fault.callback != callback) continue;
    // A fault with call = 3 hits the third call only; with persistent set it hits 3, 4, 5 and so
    // on. When several faults match, the one injected first supplies the code.
    if (call == fault.call || (fault.persistent && call > fault.call)) {
      ++faultsFired_;
      return fault.code;
    }
  }
  return std::nullopt;
}

void Host::InjectFault(const Fault& fault) { faults_.push_back(fault); }
void Host::ClearFaults() { faults_.clear(); }
int64_t Host::Count(Callback callback) const { return counts_[Index(callback)]; }

void Host::Misuse(std::string what) { misuses_.push_back(std::move(what)); }

void Host::ClearLog() {
  misuses_.clear();
  advances_.clear();
  progress_.clear();
  allocations_.clear();
  committed_.clear();
  // EndInvocation() subtracts this from the size of misuses_. Left at its old value after the log
  // is emptied, it could exceed that size and the unsigned difference would wrap.
  misusesAtBegin_ = 0;
}

// ---- Accounting ------------------------------------------------------------

int32_t Host::LiveHandles() const {
  return static_cast<int32_t>(state_->handles.size());
}

int32_t Host::LockedHandles() const {
  return static_cast<int32_t>(std::count_if(
      state_->handles.begin(), state_->handles.end(),
      [](const auto& entry) { return entry.second->locks > 0; }));
}

int32_t Host::LiveBuffers() const {
  return static_cast<int32_t>(state_->buffers.size());
}

int32_t Host::LockedBuffers() const {
  return static_cast<int32_t>(std::count_if(
      state_->buffers.begin(), state_->buffers.end(),
      [](const auto& entry) { return entry.second->locks > 0; }));
}

int64_t Host::LiveBufferBytes() const {
  // 64 bits wide, because many buffers together can pass what 32 bits hold.
  int64_t total = 0;
  for (const auto& entry : state_->buffers) total += entry.second->size;
  return total;
}

int32_t Host::LiveDescriptors() const {
  return static_cast<int32_t>(state_->descriptors.size());
}

bool Host::HandleIsLive(Handle handle) const {
  return state_->handles.count(handle) != 0;
}

int32_t Host::HandleLockCount(Handle handle) const {
  auto it = state_->handles.find(handle);
  return it == state_->handles.end() ? -1 : it->second->locks;
}

bool Host::BufferIsLive(BufferID buffer) const {
  return state_->buffers.count(buffer) != 0;
}

int32_t Host::BufferLockCount(BufferID buffer) const {
  auto it = state_->buffers.find(buffer);
  return it == state_->buffers.end() ? -1 : it->second->locks;
}

const char* Host::HandleBytes(Handle handle) const {
  auto it = state_->handles.find(handle);
  return it == state_->handles.end() ? nullptr : it->second->bytes.data();
}

const uint8_t* Host::BufferBytes(BufferID buffer) const {
  auto it = state_->buffers.find(buffer);
  return it == state_->buffers.end() ? nullptr : it->second->bytes.data();
}

Handle Host::MakeHandle(const std::vector<char>& bytes) {
  auto record = std::make_unique<HandleRecord>();
  // Keeps the true length, which can be 0 although the storage below has one byte. EndInvocation()
  // decodes by this size, so the extra byte is never taken for content.
  record->size = static_cast<int32_t>(bytes.size());
  // At least one byte, so that even an empty handle locks to an address.
  record->bytes.assign(std::max<size_t>(bytes.size(), 1), 0);
  std::copy(bytes.begin(), bytes.end(), record->bytes.begin());
  Handle handle = state_->NextId<Handle>();
  state_->handles.emplace(handle, std::move(record));
  return handle;
}

// Erases the record whatever its lock count; an unknown handle is ignored.
void Host::DropHandle(Handle handle) { state_->handles.erase(handle); }

// ---- Pixels ------------------------------------------------------------------

OSErr Host::Deliver() {
  FilterRecord& r = *record_;
  // Cleared before any check, so a refused or empty request leaves no pointer to an earlier band.
  // Clearing outBand_ also discards a band not yet committed, so CommitOutput() has to run before
  // this.
  r.inData = nullptr;
  r.inRowBytes = 0;
  r.outData = nullptr;
  r.outRowBytes = 0;
  outBand_ = Rect{};
  if (stream_ != nullptr) return DeliverStream();
  if (HasArea(r.inRect)) {
    if (!Within(r.inRect, document_) || !PlanesValid(r.inLoPlane, r.inHiPlane)) {
      Misuse("advanceState: input request outside the document");
      return kHostParamErr;
    }
    // Planes are an inclusive range: 0..2 is three planes, so a rectangle 100 pixels wide has
    // input rows of 300 bytes.
    const int32_t planes = r.inHiPlane - r.inLoPlane + 1;
    const size_t rowBytes =
        static_cast<size_t>(r.inRect.right - r.inRect.left) * static_cast<size_t>(planes);
    // Every byte is written below.
    inBuffer_.resize(rowBytes * static_cast<size_t>(r.inRect.bottom - r.inRect.top));
    uint8_t* to = inBuffer_.data();
    for (int32_t y = r.inRect.top; y < r.inRect.bottom; ++y, to += rowBytes) {
      PackRow(document_.Row(y) + r.inRect.left * Document::kChannels, to,
              r.inRect.right - r.inRect.left, r.inLoPlane, r.inHiPlane);
    }
    r.inData = inBuffer_.data();
    r.inRowBytes = static_cast<int32_t>(rowBytes);
  }
  if (HasArea(r.outRect)) {
    if (!Within(r.outRect, document_) ||
        !PlanesValid(r.outLoPlane, r.outHiPlane)) {
      Misuse("advanceState: output request outside the document");
      return kHostParamErr;
    }
    const int32_t planes = r.outHiPlane - r.outLoPlane + 1;
    const int32_t width = r.outRect.right - r.outRect.left;
    // The padding follows the pixels of each row. 100 pixels of three planes with a padding of 4
    // give 304 bytes, of which 300 to 303 keep kGuardByte until CommitOutput() checks them.
    const int32_t rowBytes = width * planes + options_.outRowPadding;
    outBuffer_.assign(static_cast<size_t>(rowBytes) *
                          static_cast<size_t>(r.outRect.bottom - r.outRect.top),
                      kGuardByte);
    // The band starts as the document holds it, so rows the module does not
    // write keep their pixels.
    for (int32_t y = r.outRect.top; y < r.outRect.bottom; ++y) {
      PackRow(document_.Row(y) + r.outRect.left * Document::kChannels,
              outBuffer_.data() + static_cast<size_t>(y - r.outRect.top) * static_cast<size_t>(rowBytes),
              width, r.outLoPlane, r.outHiPlane);
    }
    // Kept apart from the record because the module may change outRect for its next request before
    // this band is committed; CommitOutput() must use the rectangle, planes and row length that
    // were handed out.
    outBand_ = r.outRect;
    outBandLo_ = r.outLoPlane;
    outBandHi_ = r.outHiPlane;
    outBandRowBytes_ = rowBytes;
    r.outData = outBuffer_.data();
    r.outRowBytes = rowBytes;
  }
  return noErr;
}

void Host::PageInAhead() {
  const Rect& in = record_->inRect;
  const int32_t height = ImageHeight();
  if (!HasArea(in) || height <= 0) return;
  for (auto& entry : state_->buffers) {
    BufferRecord& buffer = *entry.second;
    // Assumes that a buffer fills in step with the image rows. With an image height of 1000 and
    // in.bottom at 250, a buffer of 4,000,000 bytes is expected to be written up to byte
    // 1,000,000. Multiplying first keeps the fraction, and 64 bits keep the product from
    // overflowing.
    buffer.bytes.ExpectWritesTo(static_cast<size_t>(
        static_cast<uint64_t>(buffer.size) * static_cast<uint64_t>(in.bottom) /
        static_cast<uint64_t>(height)));
  }
}

bool Host::CommitOutput() {
  if (stream_ != nullptr) return CommitStream();
  // No band is out, which is normal: selectors that request no output end here, and so does a
  // second commit of the same band.
  if (!HasArea(outBand_)) return true;
  if (!Within(outBand_, document_)) {
    Misuse("document resized while an output band was out");
    // The band no longer fits, so its pixels are dropped rather than written outside the document.
    // It counts as settled, hence the true result.
    outBand_ = Rect{};
    return true;
  }
  const int32_t planes = outBandHi_ - outBandLo_ + 1;
  const int32_t width = outBand_.right - outBand_.left;
  bool overrun = false;
  for (int32_t y = outBand_.top; y < outBand_.bottom; ++y) {
    const uint8_t* from = outBuffer_.data() + static_cast<size_t>(y - outBand_.top) *
                                                  static_cast<size_t>(outBandRowBytes_);
    UnpackRow(from, document_.Row(y) + outBand_.left * Document::kChannels, width, outBandLo_,
              outBandHi_);
    // Starts at the first byte after the row's pixels; without padding the loop has nothing to
    // check. However many bytes changed, one misuse is recorded for the band.
    for (int32_t i = width * planes; i < outBandRowBytes_; ++i) {
      overrun = overrun || from[i] != kGuardByte;
    }
  }
  if (overrun) Misuse("outData: bytes written past the end of a row");
  committed_.push_back(outBand_);
  // Marks the band as taken, so that the commit in EndInvocation() does not write or log it again
  // after the one in CallSelector().
  outBand_ = Rect{};
  return true;
}

// ---- Invocations -------------------------------------------------------------

FilterRecord* Host::BeginInvocation() {
  if (inInvocation_) {
    Misuse("BeginInvocation: the previous invocation was not ended");
    // The unfinished invocation is closed properly, so its band is committed and its handles are
    // disposed of before the record is rebuilt.
    EndInvocation();
  }
  // Clears the spare half behind the record too, which constructing a FilterRecord alone would not
  // touch. Anything the module wrote there earlier is gone.
  std::memset(recordBlock_.get(), 0, kRecordBlockUnits * sizeof(std::max_align_t));
  record_ = new (recordBlock_.get()) FilterRecord{};
  FilterRecord& r = *record_;
  // Carried over from the previous invocation, since the record itself starts empty each time.
  r.parameters = parameters_;
  r.bufferSpace = options_.offeredBufferSpace;
  r.maxSpace = options_.offeredMaxSpace;
  r.filterRect = filterRect_.value_or(
      Rect{0, 0, static_cast<int16_t>(ImageHeight()),
           static_cast<int16_t>(ImageWidth())});
  // What every host tells a filter about an 8-bit RGB document it can ask
  // for by absolute coordinates; the module relies on none of it.
  r.imageSize = Point{static_cast<int16_t>(ImageHeight()),
                      static_cast<int16_t>(ImageWidth())};
  r.wholeSize = r.imageSize;
  r.planes = Document::kChannels;
  r.depth = 8;
  r.supportsAbsolute = true;
  r.advanceState = AdvanceStateTable();
  r.abortProc = AbortTable();
  r.progressProc = ProgressTable();
  r.handleProcs = options_.offerHandleProcs ? HandleTable() : nullptr;
  r.bufferProcs = BufferTable();
  r.descriptorParameters =
      options_.offerDescriptorParameters ? &descriptorBlock_ : nullptr;
  r.sSPBasic = options_.offerBasicSuite ? BasicSuite() : nullptr;
  about_->sSPBasic = r.sSPBasic;

  // A new handle each time, because EndInvocation() or the module disposes of the last one.
  // commandHandle_ remembers it so that an answer can be told from the command coming back.
  commandHandle_ = commandKind_ == CommandKind::kBytes ? MakeHandle(commandBytes_)
                                                      : nullptr;
  descriptorBlock_.descriptor = commandHandle_;
  resultSlot_ = options_.initialResult;
  pending_ = InvocationResult{};
  // Only misuses recorded from here on count against this invocation.
  misusesAtBegin_ = misuses_.size();
  outBand_ = Rect{};
  inInvocation_ = true;
  return &r;
}

int16_t Host::CallSelector(PluginMainProc entry, int16_t selector) {
  if (!inInvocation_) {
    Misuse("CallSelector outside an invocation");
    return kHostParamErr;
  }
  resultSlot_ = options_.initialResult;
  // The about selector takes a different, smaller block than the others, so the record must not be
  // passed for it.
  void* block = selector == filterSelectorAbout ? static_cast<void*>(about_.get())
                                                : static_cast<void*>(record_);
  try {
    entry(selector, block, &data_, &resultSlot_);
  } catch (...) {
    // The exception stops here and is only noted; the result slot keeps whatever it held when the
    // module threw, and the steps below still run.
    pending_.exceptionEscaped = true;
  }
  parameters_ = record_->parameters;
  // Must be set before CommitOutput(), so that a stream is not handed a band the module gave up
  // on.
  if (resultSlot_ != 0) bandAbandoned_ = true;
  CommitOutput();
  // Nothing of the stream's is left running between selectors.
  if (stream_ != nullptr) SettleStream();
  // Guards the two arrays, which have kSelectorCount entries. A selector outside the range still
  // reaches the module, but its result is only returned.
  if (selector >= 0 && selector < kSelectorCount) {
    pending_.called[static_cast<size_t>(selector)] = true;
    pending_.selectorResults[static_cast<size_t>(selector)] = resultSlot_;
  }
  return resultSlot_;
}

InvocationResult Host::EndInvocation() {
  CommitOutput();
  if (stream_ != nullptr) SettleStream();
  parameters_ = record_->parameters;
  InvocationResult result = pending_;
  const size_t start = static_cast<size_t>(filterSelectorStart);
  // Once start was called its result stands, even a zero after a failed prepare. Otherwise the
  // lowest-numbered selector with a non-zero result decides: if prepare leaves memFullErr and
  // start is skipped, the invocation reports memFullErr.
  if (result.called[start]) {
    result.result = result.selectorResults[start];
  } else {
    for (size_t s = 0; s < kSelectorCount; ++s) {
      if (result.called[s] && result.selectorResults[s] != 0) {
        result.result = result.selectorResults[s];
        break;
      }
    }
  }
  // Whatever the descriptor field holds now is the answer; the host reads
  // it and disposes of it, and of its own command handle if it came back.
  Handle field = descriptorBlock_.descriptor;
  // A handle other than the command's is an answer. The command handle it replaced is not dropped
  // here, so one the module did not dispose of still shows in LiveHandles().
  if (field != nullptr && field != commandHandle_) {
    result.answered = true;
    auto it = state_->handles.find(field);
    if (it != state_->handles.end()) {
      const HandleRecord& h = *it->second;
      // Decoding has to come before DropHandle(), which frees the bytes that h refers to.
      result.answerReadable = DecodeDescriptor(
          h.bytes.data(), static_cast<size_t>(h.size), &result.answer);
      DropHandle(field);
    } else {
      Misuse("descriptorParameters: the answer is not a live handle");
    }
  } else if (field != nullptr) {
    DropHandle(field);
  }
  descriptorBlock_.descriptor = nullptr;
  commandHandle_ = nullptr;

  // Counted after the host's own disposals, so these figures describe what is left behind.
  result.lockedHandles = LockedHandles();
  result.lockedBuffers = LockedBuffers();
  result.liveDescriptors = LiveDescriptors();
  result.misuses = misuses_.size() - misusesAtBegin_;
  inInvocation_ = false;
  return result;
}

InvocationResult Host::Invoke(PluginMainProc entry, Sequence sequence) {
  BeginInvocation();
  switch (sequence) {
    case Sequence::kEverySelector:
      // Relies on the selector numbers being consecutive. Nothing is delivered between calls, so
      // continue finds only what the module obtained itself through advanceState.
      for (int16_t s = filterSelectorAbout; s <= filterSelectorFinish; ++s) {
        CallSelector(entry, s);
      }
      break;
    case Sequence::kPrepareStart:
      if (CallSelector(entry, filterSelectorPrepare) == 0) {
        CallSelector(entry, filterSelectorStart);
      }
      break;
    case Sequence::kScripted:
      RunScripted(entry);
      break;
  }
  return EndInvocation();
}

void Host::RunScripted(PluginMainProc entry) {
  if (CallSelector(entry, filterSelectorPrepare) != 0) return;
  if (CallSelector(entry, filterSelectorStart) != 0) return;
  // A reference, so the loop condition sees the rectangles as the module changes them during each
  // selector.
  const FilterRecord& r = *record_;
  int calls = 0;
  while (HasArea(r.inRect) || HasArea(r.outRect)) {
    // The module may make 65536 continue calls; a request after those is logged as a misuse and
    // ends the run without finish.
    if (++calls > kMaxContinueCalls) {
      Misuse("continue: the module never stopped requesting rectangles");
      return;
    }
    // The band of the previous round was already committed when CallSelector() returned, so
    // Deliver() can safely reuse the buffers. A refused request ends the run here, before continue
    // or finish.
    if (Deliver() != noErr) return;
    if (CallSelector(entry, filterSelectorContinue) != 0) return;
  }
  // Reached only when both rectangles are empty and no selector failed.
  CallSelector(entry, filterSelectorFinish);
}

}  // namespace velbrook::host
