// Acquiring host suites on demand and releasing them at unload.
#include "SuiteHolder.h"

#include "ModuleGlobals.h"
#include "ScriptingCodes.h"

SuiteHolder gDescriptorSuite = {nullptr, kPSActionDescriptorSuiteVersion,
                                kPSActionDescriptorSuite, 0};

bool EnsureSuite(SuiteHolder& holder) {
  if (holder.suite != nullptr) return true;
  if (gBasicSuite == nullptr || gBasicSuite->AcquireSuite == nullptr) {
    holder.error = static_cast<int32_t>(kErrorNoBasicSuite);
    return false;
  }
  holder.error =
      gBasicSuite->AcquireSuite(holder.name, holder.version, &holder.suite);
  if (holder.error != kSPNoError) {
    holder.suite = nullptr;
    return false;
  }
  // A host that reports success without a table would have us call through
  // null; count it as the missing-suite failure instead.
  if (holder.suite == nullptr) {
    holder.error = static_cast<int32_t>(kErrorNoBasicSuite);
    return false;
  }
  return true;
}

static void ReleaseSuite(SuiteHolder& holder) {
  if (holder.suite == nullptr || holder.name == nullptr ||
      gBasicSuite == nullptr || gBasicSuite->ReleaseSuite == nullptr) {
    return;
  }
  gBasicSuite->ReleaseSuite(holder.name, holder.version);
  holder.suite = nullptr;
}

void ReleaseSuites() { ReleaseSuite(gDescriptorSuite); }
