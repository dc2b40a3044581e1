// Running a script through the loadable module and our host.
#include "ScriptRun.h"

#include <cstring>
#include <stdexcept>

#include "Descriptor.h"
#include "ModuleLoader.h"
#include "StoredImage.h"

namespace fault {

// The kind keeps its default, kCommand. With no sharpness given, SetCommand builds the command
// from the action alone.
Step Command(OSType action, std::optional<OSType> sharpness,
             OSErr expected) {
  Step step;
  step.action = action;
  step.sharpness = sharpness;
  step.expected = expected;
  return step;
}

// The action stays 0 but is not read: for this kind SetCommand hands the host an empty descriptor.
Step NoAction() {
  Step step;
  step.kind = Step::Kind::kNoAction;
  return step;
}

// RunScript carries out this step on the document itself and does not invoke the module, so the
// step leaves no Invocation in the record.
Step ResizeTo(int32_t width, int32_t height) {
  Step step;
  step.kind = Step::Kind::kResize;
  step.width = width;
  step.height = height;
  return step;
}

std::vector<uint8_t> SourcePixels(int32_t width, int32_t height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) *
                              static_cast<size_t>(height) * 3u);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // The division comes first, so the second term grows by 13 every 97 bytes. At i = 97 the value
    // is 679 + 13 = 692, stored as 180. The first term alone would repeat every 256 bytes, and
    // rows whose length is a multiple of 256 would then all be equal.
    pixels[i] = static_cast<uint8_t>((i * 7 + i / 97 * 13) & 0xFF);
  }
  return pixels;
}

namespace {

// The document's rows as a pixel stream.
class DocumentStream : public velbrook::host::PixelStream {
 public:
  // Keeps references only, so the document and the streaming options must outlive the stream.
  // Reads and writes go to the same document.
  DocumentStream(velbrook::host::Document& document, const Streaming& streaming)
      : document_(document), streaming_(streaming) {}
  int32_t width() const override { return document_.width(); }
  int32_t height() const override { return document_.height(); }

  void ReadRows(int32_t top, int32_t count, uint8_t* to, size_t stride) override {
    for (int32_t y = top; y < top + count; ++y, to += stride) {
      // An unset failReadAt equals no row. When it is set, the rows of this request above the
      // failing one have already been copied.
      if (streaming_.failReadAt == y) throw std::runtime_error("damaged row");
      std::memcpy(to, document_.Row(y), static_cast<size_t>(document_.rowBytes()));
    }
  }
  void WriteRows(int32_t top, int32_t count, const uint8_t* from, size_t stride) override {
    // Tested for the band as a whole before anything is copied. With failWriteAt 5, a band of rows
    // 4 to 7 throws and leaves all four rows as they were, while bands written earlier stay in the
    // document.
    if (streaming_.failWriteAt && *streaming_.failWriteAt >= top &&
        *streaming_.failWriteAt < top + count) {
      throw std::runtime_error("disk full");
    }
    for (int32_t y = top; y < top + count; ++y, from += stride) {
      std::memcpy(document_.Row(y), from, static_cast<size_t>(document_.rowBytes()));
    }
  }

 private:
  velbrook::host::Document& document_;
  const Streaming& streaming_;
};

void SetCommand(velbrook::host::Host& host, const Step& step) {
  if (step.kind == Step::Kind::kNoAction) {
    host.SetCommand(velbrook::host::Descriptor{});
  } else if (step.sharpness) {
    host.SetCommand(velbrook::host::MakeCommand(step.action, *step.sharpness));
  } else {
    host.SetCommand(velbrook::host::MakeCommand(step.action));
  }
}

// The record the module keeps in `parameters`, read from the host's side.
const StoredImage* RecordIn(const velbrook::host::Host& host) {
  // No handle means the module has not yet made its record; callers must expect null.
  if (host.parameters() == nullptr) return nullptr;
  return reinterpret_cast<const StoredImage*>(
      host.HandleBytes(host.parameters()));
}

// The image the latest first step saw, if one ran.
const std::vector<uint8_t>* LastCaptureSource(const Script& script,
                                              const RunRecord& run) {
  // The last match wins, whatever result that first step returned. The pointer refers into
  // run.invocations, so it must be used before another invocation is added.
  const std::vector<uint8_t>* source = nullptr;
  for (const Invocation& invocation : run.invocations) {
    if (script.steps[invocation.step].kind == Step::Kind::kCommand &&
        script.steps[invocation.step].action == FourCC("Stp1")) {
      source = &invocation.documentBefore;
    }
  }
  return source;
}

bool HoldsCompleteCapture(const velbrook::host::Host& host,
                          const std::vector<uint8_t>* source) {
  const StoredImage* record = RecordIn(host);
  // A record still marked locked does not count as a finished capture, even if its bytes are
  // right.
  if (record == nullptr || source == nullptr || record->locked) return false;
  // The record may name a buffer that has since been freed, so liveness is settled before the lock
  // count or the bytes are asked for.
  if (!host.BufferIsLive(record->bufferID) ||
      host.BufferLockCount(record->bufferID) != 0) {
    return false;
  }
  const size_t bytes = static_cast<size_t>(record->width) *
                       static_cast<size_t>(record->height) *
                       static_cast<size_t>(record->channels);
  // The sizes are compared before the bytes, so memcmp cannot run past the end of the source.
  return record->channels == 3 && bytes == source->size() &&
         std::memcmp(host.BufferBytes(record->bufferID), source->data(),
                     bytes) == 0;
}

// Must run while the module is still loaded, to show what the script left behind. RunScript takes
// the counts, the fired faults and the held suites again after unloading.
void TakeAccounts(const velbrook::host::Host& host, const Script& script,
                  RunRecord& run) {
  run.counts = host.Counts();
  run.faultsFired = host.FaultsFired();
  run.liveHandles = host.LiveHandles();
  run.lockedHandles = host.LockedHandles();
  run.liveBuffers = host.LiveBuffers();
  run.lockedBuffers = host.LockedBuffers();
  run.liveDescriptors = host.LiveDescriptors();
  run.heldSuites = host.HeldSuites();
  run.parametersMade = host.parameters() != nullptr;
  // With two or more live buffers this is false, even if one of them holds the right capture.
  run.heldBufferIsCompleteCapture =
      run.liveBuffers == 1 &&
      HoldsCompleteCapture(host, LastCaptureSource(script, run));
  run.misuses = host.Misuses();
}

}  // namespace

RunRecord RunScript(const Script& script,
                    const std::optional<velbrook::host::Fault>& fault,
                    const Streaming& streaming) {
  RunRecord run;
  velbrook::host::HostOptions options;
  options.overlapStreams = streaming.overlapped;
  options.overlapFromBytes = 0;  // the scripts' small images overlapped too
  velbrook::host::Host host(options);
  host.document().Resize(script.width, script.height);
  host.document().pixels() = SourcePixels(script.width, script.height);
  // Injected before the module is loaded, so the fault is already in place for the first callback
  // the module makes.
  if (fault) host.InjectFault(*fault);

  // Declared after the host: unloaded first, so the module releases its
  // suite while the host that handed it out still keeps the accounts.
  velbrook::host::LoadedModule module;
  run.loaded = module.Load(VELBROOK_MODULE_FILE);
  run.loadError = module.error();
  // The record then holds no invocations, and loadError tells why.
  if (!run.loaded) return run;

  for (size_t i = 0; i < script.steps.size(); ++i) {
    const Step& step = script.steps[i];
    if (step.kind == Step::Kind::kResize) {
      // The fill replaces the old picture, so pixels the second step does not write can be told
      // from rendered ones.
      host.document().Resize(step.width, step.height, kResizedFill);
      continue;
    }
    SetCommand(host, step);
    Invocation invocation;
    // Resizes are skipped above, so positions in the two lists differ: for a first step, a resize
    // and a second step, invocations[1].step is 2.
    invocation.step = i;
    invocation.width = host.document().width();
    invocation.height = host.document().height();
    invocation.documentBefore = host.document().pixels();
    // The host counts over the whole run; the values noted here are subtracted after the call to
    // get this invocation's share.
    const int64_t firedBefore = host.FaultsFired();
    const int64_t locksBefore = host.Count(velbrook::host::Callback::kLockBuffer);
    const int64_t freesBefore = host.Count(velbrook::host::Callback::kFreeBuffer);
    const size_t advancesBefore = host.Advances().size();
    DocumentStream stream(host.document(), streaming);
    if (streaming.on) host.SetPixelStream(&stream);
    invocation.outcome = host.Invoke(module.entry());
    invocation.streamFailed = host.StreamFailure() != nullptr;
    // The stream lives only for this pass of the loop, so the host must not keep a pointer to it.
    host.SetPixelStream(nullptr);
    invocation.advances = static_cast<int64_t>(host.Advances().size() - advancesBefore);
    // Without this test an invocation that made no advance would report the result of an earlier
    // one.
    if (host.Advances().size() > advancesBefore) {
      invocation.lastAdvance = host.Advances().back().result;
    }
    invocation.faultFired = host.FaultsFired() != firedBefore;
    invocation.documentAfter = host.document().pixels();
    invocation.bufferLocks =
        host.Count(velbrook::host::Callback::kLockBuffer) - locksBefore;
    invocation.bufferFrees =
        host.Count(velbrook::host::Callback::kFreeBuffer) - freesBefore;
    invocation.liveBuffersAfter = host.LiveBuffers();
    run.invocations.push_back(std::move(invocation));
    // Filled in only after the push, because LastCaptureSource searches run.invocations and has to
    // find this invocation too when it is a first step.
    run.invocations.back().heldBufferIsCompleteCaptureAfter =
        host.LiveBuffers() == 1 &&
        HoldsCompleteCapture(host, LastCaptureSource(script, run));
  }
  TakeAccounts(host, script, run);
  module.Unload();
  // Unloading releases the suite: the counts then include that call, and
  // nothing may stay held.
  run.counts = host.Counts();
  run.faultsFired = host.FaultsFired();
  run.heldSuites = host.HeldSuites();
  return run;
}

}  // namespace fault
