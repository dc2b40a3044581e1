// Host suites the module acquires on first use and keeps until it is
// unloaded. Only the action-descriptor suite is used.
#pragma once

#include "HostInterface.h"

struct SuiteHolder {
  const void* suite;  // the suite's function table; null until acquired
  int32_t version;
  const char* name;
  int32_t error;  // result of the last acquisition attempt
};

// The action-descriptor suite, "df135115-c769-11d0-8079-00c04fd7ec47" v3.
extern SuiteHolder gDescriptorSuite;

// Acquires `holder`'s suite through gBasicSuite unless it is held already.
// Returns true when the suite is held afterwards; otherwise `error` says why:
// "Parm" when the host offers no basic suite, else the host's own code.
bool EnsureSuite(SuiteHolder& holder);

// Called by the module's unload hook: releases every held suite through
// gBasicSuite and forgets it.
void ReleaseSuites();
