// The module's only export: the host calls PluginMain once per selector of a
// filter invocation. It records where the call's host data lives, answers
// prepare, hands start to HandleStart, and keeps every exception inside the
// module: the host is C and would not survive one.
#include <new>

#include "HandleStart.h"
#include "HiddenData.h"
#include "HostInterface.h"
#include "ModuleGlobals.h"
#include "SuiteHolder.h"

#if defined(_WIN32)
#define VELBROOK_EXPORT __declspec(dllexport)
#else
#define VELBROOK_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// A failed acquisition of the scripting suite is errPlugInHostInsufficient
// ("this host lacks a service the plug-in needs"): the host's own code is
// 32-bit (a four-character code such as "Parm"), which the 16-bit result
// slot cannot carry.
OSErr ScriptingFailureCode(const ScriptingFailure& failure) {
  return failure.acquisition ? OSErr{errPlugInHostInsufficient}
                             : failure.record.error;
}

// Runs the start selector; a failure that ends it early reaches the host
// through the result slot. Locks and descriptor objects are released by
// their owners while the exception unwinds.
void Start() {
  try {
    HandleStart();
  } catch (const ScriptingFailure& failure) {
    *gResult = ScriptingFailureCode(failure);
  } catch (const std::bad_alloc&) {
    *gResult = memFullErr;
  } catch (...) {
    // Nothing else is thrown today. Should a library start to, the host
    // still gets a failure rather than an unwinding it cannot handle.
    *gResult = memFullErr;
  }
}

// Releases the scripting suite when the host unloads the module: the
// destructor of a static object runs at dlclose, and at DLL detach on
// Windows.
struct SuitesReleasedAtUnload {
  SuitesReleasedAtUnload() = default;
  SuitesReleasedAtUnload(const SuitesReleasedAtUnload&) = delete;
  SuitesReleasedAtUnload& operator=(const SuitesReleasedAtUnload&) = delete;
  ~SuitesReleasedAtUnload() { ReleaseSuites(); }
};
const SuitesReleasedAtUnload releaseAtUnload;

}  // namespace

extern "C" VELBROOK_EXPORT void PluginMain(int16_t selector,
                                           void* filterRecord, intptr_t* data,
                                           int16_t* result) {
  static_cast<void>(data);  // the module's state lives in `parameters`
  if (filterRecord == nullptr || result == nullptr) return;
  gFilterRecord = static_cast<FilterRecord*>(filterRecord);
  gResult = result;
  if (selector == filterSelectorAbout) {
    // An AboutRecord: it has no `parameters` field to point at.
    gParameters = ParametersField();
    gBasicSuite = static_cast<AboutRecord*>(filterRecord)->sSPBasic;
    return;
  }
  gParameters = ParametersField(gFilterRecord);
  gBasicSuite = gFilterRecord->sSPBasic;
  if (selector == filterSelectorPrepare) {
    // All the memory the module needs it asks for itself.
    gFilterRecord->bufferSpace = 0;
    gFilterRecord->maxSpace = 0;
  } else if (selector == filterSelectorStart) {
    Start();
  }
}
