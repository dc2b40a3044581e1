// The callbacks our host hands the module: plain functions that find the
// current host, count the call, apply an injected fault, check what the
// module passed and answer. A bad argument is recorded as misuse and
// refused; nothing here prints or exits, and the tables at the end turn any
// exception of our own into a refusal.
#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "HostState.h"

namespace velbrook::host {

// Answers the module's calls into the host: pixel requests, stop and progress, handles, buffers,
// suite lookup and descriptors. The module passes no host, so a call finds it in gCurrentHost,
// reports itself to Fails, checks its arguments and works on the maps in the host's state. Buffers
// and descriptors are known to the module by ids that are looked up again at each use. Descriptor
// data travels in handles: HandleToDescriptor decodes one into an object and AsHandle encodes an
// object into a new one. The tables reach these bodies through Safe, while unused places lead to
// Unused, which catches its own exceptions.
struct Callbacks {
  // ---- Pixels and progress ----------------------------------------------------

  static OSErr AdvanceState() {
    Host* host = gCurrentHost;
    if (host == nullptr) return kHostParamErr;
    if (!host->inInvocation_) host->Misuse("advanceState outside an invocation");
    // Runs ahead of the fault check, so it happens even on a call that is then made to fail. Its
    // result counts only when no fault is injected, since the fault's code wins.
    const bool taken = host->CommitOutput();
    const FilterRecord& r = *host->record_;
    // The request is copied before Deliver runs, so the log entry keeps what the module asked for;
    // the result starts as noErr and is filled in by one of the branches below.
    AdvanceCall call{r.inRect,  r.inLoPlane,  r.inHiPlane, r.outRect,
                     r.outLoPlane, r.outHiPlane, noErr};
    if (auto fault = host->Fails(Callback::kAdvanceState)) {
      // A refused call leaves no data pointers behind, so a module that ignores the code cannot go
      // on working in the band it had before.
      host->record_->inData = nullptr;
      host->record_->outData = nullptr;
      call.result = static_cast<OSErr>(*fault);
    } else if (!taken) {
      host->record_->inData = nullptr;
      host->record_->outData = nullptr;
      call.result = kHostStreamErr;
    } else {
      call.result = host->Deliver();
      // Paging ahead makes sense only once a delivery has succeeded; after a failure the module
      // should be winding up.
      if (call.result == noErr) host->PageInAhead();
    }
    // Reached from all three branches, so refused and failed requests are logged along with the
    // good ones.
    host->advances_.push_back(call);
    return call.result;
  }

  static Boolean Abort() {
    Host* host = gCurrentHost;
    // With no host to ask, the answer is to stop.
    if (host == nullptr) return 1;
    const auto& userAbort = host->options_.userAbort;
    // An injected fault is itself a request to stop, and it short-circuits: userAbort is not asked
    // on that call. An unset userAbort counts as no wish to stop.
    const bool stop = host->Fails(Callback::kAbortProc) || (userAbort && userAbort());
    // A module told to stop writes nothing more: the band it holds stays
    // as it was given.
    if (stop) host->bandAbandoned_ = true;
    return stop ? 1 : 0;
  }

  static void Progress(int32_t done, int32_t total) {
    Host* host = gCurrentHost;
    if (host == nullptr) return;
    // There is no result to carry a fault, so the answer of Fails is dropped: the call is counted
    // and the progress is still recorded.
    host->Fails(Callback::kProgressProc);
    host->progress_.push_back(ProgressCall{done, total});
    if (host->options_.progressObserver) {
      host->options_.progressObserver(done, total);
    }
  }

  // ---- Handles -------------------------------------------------------------------

  static HandleRecord* FindHandle(Host& host, Handle handle, const char* who) {
    // The handle serves as a key and is not dereferenced here, so a stale or made-up value ends as
    // a recorded misuse rather than a bad read. The map keeps ownership, so the returned pointer
    // is good only until the handle is dropped.
    auto it = host.state_->handles.find(handle);
    if (it != host.state_->handles.end()) return it->second.get();
    host.Misuse(std::string(who) + ": not a live handle");
    return nullptr;
  }

  static Handle NewHandle(int32_t size) {
    Host* host = gCurrentHost;
    if (host == nullptr) return nullptr;
    if (host->Fails(Callback::kNewHandle)) return nullptr;
    // Must come before the cast to size_t, where -1 would turn into the largest size there is.
    // Zero passes and gives an empty handle.
    if (size < 0) {
      host->Misuse("handleProcs.newProc: negative size");
      return nullptr;
    }
    // With fillFreshMemory on, new bytes hold a pattern instead of zeros, which shows up a module
    // that counts on cleared memory. If the vector cannot be had it throws, and Safe turns that
    // into a null handle.
    std::vector<char> bytes(static_cast<size_t>(size),
                            host->options_.fillFreshMemory
                                ? static_cast<char>(kFreshByte)
                                : char{0});
    return host->MakeHandle(bytes);
  }

  static void DisposeHandle(Handle handle) {
    Host* host = gCurrentHost;
    if (host == nullptr) return;
    // An injected fault does not stop a release: the call is counted and the handle goes all the
    // same.
    host->Fails(Callback::kDisposeHandle);
    // Disposing null is accepted quietly; without this test the lookup would treat it like any
    // other unknown handle.
    if (handle == nullptr) return;
    HandleRecord* record = FindHandle(*host, handle, "handleProcs.disposeProc");
    if (record == nullptr) return;
    // Recorded but not refused: the handle is dropped even while locked, and a pointer the module
    // got from lockProc dies with it.
    if (record->locks > 0) host->Misuse("handleProcs.disposeProc: handle locked");
    host->DropHandle(handle);
  }

  static Ptr LockHandle(Handle handle, Boolean) {
    Host* host = gCurrentHost;
    if (host == nullptr) return nullptr;
    if (host->Fails(Callback::kLockHandle)) return nullptr;
    HandleRecord* record = FindHandle(*host, handle, "handleProcs.lockProc");
    if (record == nullptr) return nullptr;
    // Locks nest: after two calls the count is 2 and two unlocks are needed before a dispose
    // passes without misuse. The Boolean argument has no effect.
    ++record->locks;
    return record->bytes.data();
  }

  static void UnlockHandle(Handle handle) {
    Host* host = gCurrentHost;
    if (host == nullptr) return;
    host->Fails(Callback::kUnlockHandle);
    HandleRecord* record = FindHandle(*host, handle, "handleProcs.unlockProc");
    if (record == nullptr) return;
    // Stops the count from going below zero, so an unlock too many is recorded and later locks
    // still count from 0.
    if (record->locks == 0) {
      host->Misuse("handleProcs.unlockProc: handle not locked");
      return;
    }
    --record->locks;
  }

  // ---- Buffers -------------------------------------------------------------------

  static BufferRecord* FindBuffer(Host& host, BufferID buffer, const char* who) {
    // Works as FindHandle does, with the id as a mere key; the record belongs to the map and lives
    // until freeProc erases it.
    auto it = host.state_->buffers.find(buffer);
    if (it != host.state_->buffers.end()) return it->second.get();
    host.Misuse(std::string(who) + ": not a live buffer");
    return nullptr;
  }

  static OSErr AllocateBuffer(int32_t size, BufferID* buffer) {
    Host* host = gCurrentHost;
    if (host == nullptr) return memFullErr;
    // Logged before the fault and the checks, so the list also holds sizes that were refused,
    // negative ones included.
    host->allocations_.push_back(size);
    if (auto fault = host->Fails(Callback::kAllocateBuffer)) {
      return static_cast<OSErr>(*fault);
    }
    if (buffer == nullptr || size < 0) {
      host->Misuse("bufferProcs.allocateProc: bad size or no place for the id");
      return kHostParamErr;
    }
    // Compares the request with what is left under the limit. With a limit of 1000 and 600 bytes
    // live, 400 still fits and 401 is refused.
    if (size > host->options_.bufferLimit - host->LiveBufferBytes()) {
      return memFullErr;
    }
    auto record = std::make_unique<BufferRecord>();
    record->bytes = HostMemory(static_cast<size_t>(size));
    // HostMemory signals a failed allocation by a null data() instead of throwing. A size of 0
    // still gets one heap byte there, so null is not mistaken for an empty buffer. Returning here
    // leaves the map and the module's id untouched.
    if (record->bytes.data() == nullptr) return memFullErr;
    record->size = size;
    if (host->options_.fillFreshMemory) {
      // The pattern touches every page, so with this option the whole buffer is taken up front and
      // the gradual paging of HostMemory saves nothing.
      std::memset(record->bytes.data(), kFreshByte, static_cast<size_t>(size));
    }
    *buffer = host->state_->NextId<BufferID>();
    // The record enters the map only when complete. Should the map run out of memory, the
    // unique_ptr frees the buffer and Safe answers memFullErr.
    host->state_->buffers.emplace(*buffer, std::move(record));
    return noErr;
  }

  static Ptr LockBuffer(BufferID buffer, Boolean) {
    Host* host = gCurrentHost;
    if (host == nullptr) return nullptr;
    if (host->Fails(Callback::kLockBuffer)) return nullptr;
    BufferRecord* record = FindBuffer(*host, buffer, "bufferProcs.lockProc");
    if (record == nullptr) return nullptr;
    ++record->locks;
    // Nothing here moves or resizes a buffer, so repeated locks give the same address until the
    // buffer is freed.
    return reinterpret_cast<Ptr>(record->bytes.data());
  }

  static void UnlockBuffer(BufferID buffer) {
    Host* host = gCurrentHost;
    if (host == nullptr) return;
    host->Fails(Callback::kUnlockBuffer);
    BufferRecord* record = FindBuffer(*host, buffer, "bufferProcs.unlockProc");
    if (record == nullptr) return;
    // The same guard as for handles: the count stays at 0 and the extra unlock is recorded.
    if (record->locks == 0) {
      host->Misuse("bufferProcs.unlockProc: buffer not locked");
      return;
    }
    --record->locks;
  }

  static void FreeBuffer(BufferID buffer) {
    Host* host = gCurrentHost;
    if (host == nullptr) return;
    host->Fails(Callback::kFreeBuffer);
    BufferRecord* record = FindBuffer(*host, buffer, "bufferProcs.freeProc");
    if (record == nullptr) return;
    if (record->locks > 0) host->Misuse("bufferProcs.freeProc: buffer locked");
    // Erasing the record destroys its HostMemory, which stops and joins any thread still faulting
    // pages in before it unmaps them. This happens for a locked buffer too, after the misuse
    // above.
    host->state_->buffers.erase(buffer);
  }

  // ---- Basic suite -----------------------------------------------------------------

  static SPErr AcquireSuite(const char* name, int32_t version, const void** suite) {
    Host* host = gCurrentHost;
    if (host == nullptr) return kHostSuiteNotFound;
    // SPErr takes the fault's code as it is; the callbacks that answer an OSErr have to cast it.
    if (auto fault = host->Fails(Callback::kAcquireSuite)) return *fault;
    if (suite == nullptr || name == nullptr) {
      host->Misuse("AcquireSuite: no name or no place for the suite");
      return kHostSuiteNotFound;
    }
    // Both name and version must match exactly. Asking for something else is an ordinary refusal,
    // not a misuse, and leaves *suite as it was.
    if (std::strcmp(name, kPSActionDescriptorSuite) != 0 ||
        version != kPSActionDescriptorSuiteVersion) {
      return kHostSuiteNotFound;
    }
    *suite = Host::DescriptorSuite();
    // Counts acquisitions, not distinct suites: two acquires need two releases, and ReleaseSuite
    // refuses a third.
    ++host->heldSuites_;
    return kSPNoError;
  }

  static SPErr ReleaseSuite(const char* name, int32_t version) {
    Host* host = gCurrentHost;
    if (host == nullptr) return kSPNoError;
    host->Fails(Callback::kReleaseSuite);
    // The null test must stay first, as strcmp cannot take a null name. The count test catches a
    // release with no acquire to match it.
    if (name == nullptr || std::strcmp(name, kPSActionDescriptorSuite) != 0 ||
        version != kPSActionDescriptorSuiteVersion || host->heldSuites_ == 0) {
      host->Misuse("ReleaseSuite: not a held suite");
      return kHostSuiteNotFound;
    }
    --host->heldSuites_;
    return kSPNoError;
  }

  // ---- Routines the module does not use ------------------------------------------------

  // Reaching one means the module called a wrong place of a table; the
  // call is a misuse, and a routine with a result answers a failure.
  static OSErr Unused(const char* routine) noexcept {
    Host* host = gCurrentHost;
    // Building the text can throw, and the traps in the tables call this without Safe. Since the
    // function is noexcept, an exception let out here would end the process.
    try {
      if (host != nullptr) host->Misuse(std::string(routine) + ": not a routine the module uses");
    } catch (...) {
      // Out of memory for the record: the failure code still tells.
    }
    return kHostUnimplemented;
  }

  // ---- Action-descriptor suite -------------------------------------------------------

  static ActionDescriptorRecord* FindDescriptor(Host& host,
                                                PIActionDescriptor descriptor,
                                                const char* who) {
    // The object is looked up by its id like handles and buffers, so one already freed is reported
    // instead of touched.
    auto it = host.state_->descriptors.find(descriptor);
    if (it != host.state_->descriptors.end()) return it->second.get();
    host.Misuse(std::string(who) + ": not a live descriptor object");
    return nullptr;
  }

  static PIActionDescriptor NewDescriptor(Host& host, Descriptor value) {
    auto record = std::make_unique<ActionDescriptorRecord>();
    record->value = std::move(value);
    // The module receives an id from NextId, not the address of the record, so it can reach the
    // contents only through the suite's routines.
    PIActionDescriptor object = host.state_->NextId<PIActionDescriptor>();
    host.state_->descriptors.emplace(object, std::move(record));
    return object;
  }

  static OSErr Make(PIActionDescriptor* descriptor) {
    Host* host = gCurrentHost;
    if (host == nullptr) return kHostParamErr;
    if (auto fault = host->Fails(Callback::kMake)) return static_cast<OSErr>(*fault);
    // Tested before NewDescriptor, so no object is made that the module could not name and free.
    if (descriptor == nullptr) return kHostParamErr;
    *descriptor = NewDescriptor(*host, Descriptor{});
    return noErr;
  }

  static OSErr Free(PIActionDescriptor descriptor) {
    Host* host = gCurrentHost;
    if (host == nullptr) return kHostParamErr;
    host->Fails(Callback::kFree);
    // An object that was freed before is gone from the map, so freeing it twice is a misuse and a
    // refusal, not a double delete.
    if (FindDescriptor(*host, descriptor, "Free") == nullptr) return kHostParamErr;
    host->state_->descriptors.erase(descriptor);
    return noErr;
  }

  static OSErr HandleToDescriptor(PIDescriptorHandle handle,
                                  PIActionDescriptor* descriptor) {
    Host* host = gCurrentHost;
    if (host == nullptr) return kHostParamErr;
    if (auto fault = host->Fails(Callback::kHandleToDescriptor)) {
      return static_cast<OSErr>(*fault);
    }
    if (descriptor == nullptr) return kHostParamErr;
    Descriptor value;
    if (handle == nullptr) {
      // A null handle means no stored parameters. Depending on the option it is refused or read as
      // an empty descriptor, in which case value stays as constructed and the module still gets an
      // object to free.
      if (!host->options_.nullHandleReadsEmpty) return kHostParamErr;
    } else {
      HandleRecord* record = FindHandle(*host, handle, "HandleToDescriptor");
      if (record == nullptr) return kHostParamErr;
      // Decoding comes before any object is made, so bad bytes leave *descriptor untouched and
      // nothing to free. The handle needs no lock and is not consumed: the module still has to
      // dispose of it.
      if (!DecodeDescriptor(record->bytes.data(),
                            static_cast<size_t>(record->size), &value)) {
        return kHostBadFormat;
      }
    }
    *descriptor = NewDescriptor(*host, std::move(value));
    return noErr;
  }

  static OSErr AsHandle(PIActionDescriptor descriptor, PIDescriptorHandle* handle) {
    Host* host = gCurrentHost;
    if (host == nullptr) return kHostParamErr;
    if (auto fault = host->Fails(Callback::kAsHandle)) return static_cast<OSErr>(*fault);
    ActionDescriptorRecord* record = FindDescriptor(*host, descriptor, "AsHandle");
    // The lookup has already run, so a dead descriptor is recorded as misuse even if handle is
    // null too; a null handle alone is refused without a record.
    if (record == nullptr || handle == nullptr) return kHostParamErr;
    *handle = host->MakeHandle(EncodeDescriptor(record->value));
    return noErr;
  }

  static OSErr HasKey(PIActionDescriptor descriptor, DescriptorKeyID key,
                      Boolean* hasKey) {
    Host* host = gCurrentHost;
    if (host == nullptr) return kHostParamErr;
    if (auto fault = host->Fails(Callback::kHasKey)) return static_cast<OSErr>(*fault);
    ActionDescriptorRecord* record = FindDescriptor(*host, descriptor, "HasKey");
    // A missing key is a normal answer of 0 with noErr; an error code here is about the call
    // itself, not the key.
    if (record == nullptr || hasKey == nullptr) return kHostParamErr;
    *hasKey = record->value.HasKey(key) ? 1 : 0;
    return noErr;
  }

  static OSErr GetEnumerated(PIActionDescriptor descriptor, DescriptorKeyID key,
                             DescriptorEnumTypeID* type, DescriptorEnumID* value) {
    Host* host = gCurrentHost;
    if (host == nullptr) return kHostParamErr;
    if (auto fault = host->Fails(Callback::kGetEnumerated)) {
      return static_cast<OSErr>(*fault);
    }
    ActionDescriptorRecord* record = FindDescriptor(*host, descriptor, "GetEnumerated");
    if (record == nullptr) return kHostParamErr;
    // A missing key and a key of another kind get different codes, and in both cases the outputs
    // keep their old values.
    const DescriptorItem* item = record->value.Find(key);
    if (item == nullptr) return kHostNoSuchKey;
    if (item->kind != DescriptorItem::Kind::kEnumerated) return kHostWrongType;
    // Either output may be null when the module wants just the other one.
    if (type != nullptr) *type = item->type;
    if (value != nullptr) *value = item->value;
    return noErr;
  }

  static OSErr PutEnumerated(PIActionDescriptor descriptor, DescriptorKeyID key,
                             DescriptorEnumTypeID type, DescriptorEnumID value) {
    Host* host = gCurrentHost;
    if (host == nullptr) return kHostParamErr;
    if (auto fault = host->Fails(Callback::kPutEnumerated)) {
      return static_cast<OSErr>(*fault);
    }
    ActionDescriptorRecord* record = FindDescriptor(*host, descriptor, "PutEnumerated");
    if (record == nullptr) return kHostParamErr;
    record->value.PutEnumerated(key, type, value);
    return noErr;
  }

  static OSErr PutString(PIActionDescriptor descriptor, DescriptorKeyID key,
                         const char* text) {
    Host* host = gCurrentHost;
    if (host == nullptr) return kHostParamErr;
    if (auto fault = host->Fails(Callback::kPutString)) return static_cast<OSErr>(*fault);
    ActionDescriptorRecord* record = FindDescriptor(*host, descriptor, "PutString");
    // The null test on text keeps PutString from being handed a null pointer to read as a string.
    if (record == nullptr || text == nullptr) return kHostParamErr;
    record->value.PutString(key, text);
    return noErr;
  }
};

// ---- The tables --------------------------------------------------------------------------

namespace {

// What a callback answers when our host itself runs out of memory: the
// module must see a refusal, never an exception in its C frames.
template <typename R>
R Refusal() {
  // Chosen at compile time from the callback's result type; handles and locked pointers take this
  // branch, and null is what those callbacks answer for their other failures too.
  if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else if constexpr (std::is_same_v<R, OSErr>) {
    return memFullErr;
  } else if constexpr (std::is_same_v<R, SPErr>) {
    return kHostSuiteNotFound;
  } else {
    // A callback with a new result type fails to compile here until someone decides what its
    // refusal is.
    static_assert(std::is_same_v<R, Boolean>);
    return 1;  // abortProc: stop
  }
}

// Left undefined on purpose of the specialization below: anything but a plain function pointer
// does not compile.
template <auto Body>
struct Safe;

// Result and argument types are deduced from Body, so Call has the same parameters as the callback
// and fits the same table field, with no wrapper written by hand.
template <typename R, typename... Args, R (*Body)(Args...)>
struct Safe<Body> {
  static R Call(Args... args) noexcept {
    try {
      return Body(args...);
    } catch (...) {
      // A void callback has nothing to answer, so its exception is swallowed and the module
      // carries on.
      if constexpr (!std::is_void_v<R>) return Refusal<R>();
    }
  }
};

// The version and count words a host of the published interface writes:
// the tables' versions, and how many routines follow (all of them).
constexpr int16_t kHandleProcsVersion = 1;
constexpr int16_t kBufferProcsVersion = 2;
// These counts must agree with the routines set below: eight in MakeHandleTable and five in
// MakeBufferTable, traps included.
constexpr int16_t kHandleProcsCount = 8;
constexpr int16_t kBufferProcsCount = 5;

HandleProcs MakeHandleTable() {
  HandleProcs t{};
  t.handleProcsVersion = kHandleProcsVersion;
  t.numHandleProcs = kHandleProcsCount;
  t.newProc = Safe<&Callbacks::NewHandle>::Call;
  t.disposeProc = Safe<&Callbacks::DisposeHandle>::Call;
  // The result is a size and cannot carry an error code, so the trap answers 0 and the misuse
  // record tells the rest. Having no captures, the lambda converts to a plain function pointer.
  t.getSizeProc = [](Handle) -> int32_t {
    Callbacks::Unused("handleProcs.getSizeProc");
    return 0;
  };
  t.setSizeProc = [](Handle, int32_t) { return Callbacks::Unused("handleProcs.setSizeProc"); };
  t.lockProc = Safe<&Callbacks::LockHandle>::Call;
  t.unlockProc = Safe<&Callbacks::UnlockHandle>::Call;
  // With no result to return, the misuse record is the sole trace of a call to this place or the
  // next.
  t.recoverSpaceProc = [] { Callbacks::Unused("handleProcs.recoverSpaceProc"); };
  t.disposeRegularHandleProc = [] { Callbacks::Unused("handleProcs.disposeRegularHandleProc"); };
  return t;
}

BufferProcs MakeBufferTable() {
  BufferProcs t{};
  t.bufferProcsVersion = kBufferProcsVersion;
  t.numBufferProcs = kBufferProcsCount;
  t.allocateProc = Safe<&Callbacks::AllocateBuffer>::Call;
  t.lockProc = Safe<&Callbacks::LockBuffer>::Call;
  t.unlockProc = Safe<&Callbacks::UnlockBuffer>::Call;
  t.freeProc = Safe<&Callbacks::FreeBuffer>::Call;
  // Reports no free space, for the same reason getSizeProc answers 0.
  t.spaceProc = []() -> int32_t {
    Callbacks::Unused("bufferProcs.spaceProc");
    return 0;
  };
  return t;
}

SPBasicSuite MakeBasicTable() {
  SPBasicSuite t{};
  t.AcquireSuite = Safe<&Callbacks::AcquireSuite>::Call;
  t.ReleaseSuite = Safe<&Callbacks::ReleaseSuite>::Call;
  // These five traps drop the code from Unused, so a call through them shows up in the misuse
  // record alone.
  t.IsEqual = [] { Callbacks::Unused("SPBasicSuite.IsEqual"); };
  t.AllocateBlock = [] { Callbacks::Unused("SPBasicSuite.AllocateBlock"); };
  t.FreeBlock = [] { Callbacks::Unused("SPBasicSuite.FreeBlock"); };
  t.ReallocateBlock = [] { Callbacks::Unused("SPBasicSuite.ReallocateBlock"); };
  t.Undefined = [] { Callbacks::Unused("SPBasicSuite.Undefined"); };
  return t;
}

// All 46 routines of the suite: the eight the module calls, and a trap at
// every other place, so that a call through a wrong position is caught.
PSActionDescriptorProcs MakeDescriptorTable() {
  // Fields are set by name, so their positions come from the struct's declaration and the order of
  // these lines does not matter. A field left out would stay null, and a call through it would
  // crash instead of being recorded.
  PSActionDescriptorProcs t{};
  t.Make = Safe<&Callbacks::Make>::Call;
  t.Free = Safe<&Callbacks::Free>::Call;
  t.GetType = [] { return Callbacks::Unused("GetType"); };
  t.GetKey = [] { return Callbacks::Unused("GetKey"); };
  t.HasKey = Safe<&Callbacks::HasKey>::Call;
  t.GetCount = [] { return Callbacks::Unused("GetCount"); };
  t.IsEqual = [] { return Callbacks::Unused("IsEqual"); };
  t.Erase = [] { return Callbacks::Unused("Erase"); };
  t.Clear = [] { return Callbacks::Unused("Clear"); };
  t.PutInteger = [] { return Callbacks::Unused("PutInteger"); };
  t.PutFloat = [] { return Callbacks::Unused("PutFloat"); };
  t.PutUnitFloat = [] { return Callbacks::Unused("PutUnitFloat"); };
  t.PutString = Safe<&Callbacks::PutString>::Call;
  t.PutBoolean = [] { return Callbacks::Unused("PutBoolean"); };
  t.PutList = [] { return Callbacks::Unused("PutList"); };
  t.PutObject = [] { return Callbacks::Unused("PutObject"); };
  t.PutGlobalObject = [] { return Callbacks::Unused("PutGlobalObject"); };
  t.PutEnumerated = Safe<&Callbacks::PutEnumerated>::Call;
  t.PutReference = [] { return Callbacks::Unused("PutReference"); };
  t.PutClass = [] { return Callbacks::Unused("PutClass"); };
  t.PutGlobalClass = [] { return Callbacks::Unused("PutGlobalClass"); };
  t.PutAlias = [] { return Callbacks::Unused("PutAlias"); };
  t.GetInteger = [] { return Callbacks::Unused("GetInteger"); };
  t.GetFloat = [] { return Callbacks::Unused("GetFloat"); };
  t.GetUnitFloat = [] { return Callbacks::Unused("GetUnitFloat"); };
  t.GetStringLength = [] { return Callbacks::Unused("GetStringLength"); };
  t.GetString = [] { return Callbacks::Unused("GetString"); };
  t.GetBoolean = [] { return Callbacks::Unused("GetBoolean"); };
  t.GetList = [] { return Callbacks::Unused("GetList"); };
  t.GetObject = [] { return Callbacks::Unused("GetObject"); };
  t.GetGlobalObject = [] { return Callbacks::Unused("GetGlobalObject"); };
  t.GetEnumerated = Safe<&Callbacks::GetEnumerated>::Call;
  t.GetReference = [] { return Callbacks::Unused("GetReference"); };
  t.GetClass = [] { return Callbacks::Unused("GetClass"); };
  t.GetGlobalClass = [] { return Callbacks::Unused("GetGlobalClass"); };
  t.GetAlias = [] { return Callbacks::Unused("GetAlias"); };
  t.HasKeys = [] { return Callbacks::Unused("HasKeys"); };
  t.PutIntegers = [] { return Callbacks::Unused("PutIntegers"); };
  t.GetIntegers = [] { return Callbacks::Unused("GetIntegers"); };
  t.AsHandle = Safe<&Callbacks::AsHandle>::Call;
  t.HandleToDescriptor = Safe<&Callbacks::HandleToDescriptor>::Call;
  t.PutZString = [] { return Callbacks::Unused("PutZString"); };
  t.GetZString = [] { return Callbacks::Unused("GetZString"); };
  t.PutData = [] { return Callbacks::Unused("PutData"); };
  t.GetDataLength = [] { return Callbacks::Unused("GetDataLength"); };
  t.GetData = [] { return Callbacks::Unused("GetData"); };
  return t;
}

// One set of tables serves all hosts, which works because they hold no host state: the callbacks
// look up gCurrentHost at call time. They are filled during static initialization, so no other
// static initializer should call through them.
HandleProcs gHandleTable = MakeHandleTable();
BufferProcs gBufferTable = MakeBufferTable();
SPBasicSuite gBasicTable = MakeBasicTable();
const PSActionDescriptorProcs gDescriptorTable = MakeDescriptorTable();

}  // namespace

HandleProcs* Host::HandleTable() { return &gHandleTable; }
BufferProcs* Host::BufferTable() { return &gBufferTable; }
SPBasicSuite* Host::BasicSuite() { return &gBasicTable; }
// This is the pointer AcquireSuite gives the module, so the table has to outlive any suite still
// held; as a global it does.
const PSActionDescriptorProcs* Host::DescriptorSuite() { return &gDescriptorTable; }
// These last three are single function pointers with no table around them, but they go through
// Safe just the same.
AdvanceStateProc Host::AdvanceStateTable() { return Safe<&Callbacks::AdvanceState>::Call; }
TestAbortProc Host::AbortTable() { return Safe<&Callbacks::Abort>::Call; }
ProgressProc Host::ProgressTable() { return Safe<&Callbacks::Progress>::Call; }

}  // namespace velbrook::host
