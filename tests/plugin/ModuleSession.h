// Test fixture: one invocation of our host with the module globals bound to
// it, as the entry point binds them for the start selector, so tests can
// drive the store and the command functions without an entry point.
#pragma once

#include "Host.h"
#include "ModuleGlobals.h"
#include "SuiteHolder.h"

class ModuleSession {
 public:
  explicit ModuleSession(velbrook::host::Host& host) : host_(host) {
    FilterRecord* record = host.BeginInvocation();
    gFilterRecord = record;
    gResult = host.resultSlot();
    gParameters = ParametersField(record);
    gBasicSuite = record->sSPBasic;
  }
  ~ModuleSession() {
    if (host_.InInvocation()) host_.EndInvocation();
  }
  ModuleSession(const ModuleSession&) = delete;
  ModuleSession& operator=(const ModuleSession&) = delete;

  velbrook::host::InvocationResult End() { return host_.EndInvocation(); }

 private:
  velbrook::host::Host& host_;
};

// The module is unloaded at the end of each test: the suite it acquired is
// given back, so the next test's host starts from a module that holds none.
inline void UnloadModule(velbrook::host::Host& host) {
  gBasicSuite = host.options().offerBasicSuite ? velbrook::host::Host::BasicSuite()
                                               : nullptr;
  ReleaseSuites();
  gDescriptorSuite.suite = nullptr;
  gDescriptorSuite.error = 0;
}
