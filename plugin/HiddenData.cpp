// Reading the scripting command and writing the answer.
#include "HiddenData.h"

#include "ModuleGlobals.h"
#include "SuiteHolder.h"

namespace {

// A descriptor object of the host, freed when it goes out of scope, so that
// one made before a failing call does not outlive the failure. Free's result
// is of no use to anyone here and is ignored.
class DescriptorObject {
 public:
  explicit DescriptorObject(const PSActionDescriptorProcs& suite)
      : suite_(suite) {}
  ~DescriptorObject() {
    if (object_ != nullptr) suite_.Free(object_);
  }
  DescriptorObject(const DescriptorObject&) = delete;
  DescriptorObject& operator=(const DescriptorObject&) = delete;

  PIActionDescriptor get() const { return object_; }
  PIActionDescriptor* out() { return &object_; }

 private:
  const PSActionDescriptorProcs& suite_;
  PIActionDescriptor object_ = nullptr;
};

}  // namespace

const PSActionDescriptorProcs& HiddenData::Suite() const {
  if (!EnsureSuite(gDescriptorSuite)) {
    throw ScriptingFailure(static_cast<uint32_t>(gDescriptorSuite.error));
  }
  return *static_cast<const PSActionDescriptorProcs*>(gDescriptorSuite.suite);
}

void HiddenData::Check(OSErr code) {
  error = code;
  if (error != noErr) throw ScriptingFailure(*this);
}

void HiddenData::ReadCommand() {
  // A host that gives no descriptor block gives no command at all.
  PIDescriptorParameters* block = gFilterRecord->descriptorParameters;
  if (block == nullptr) {
    status = kStatusNoCommand;
    return;
  }
  DescriptorObject command(Suite());
  Check(Suite().HandleToDescriptor(block->descriptor, command.out()));

  Boolean present = 0;
  Check(Suite().HasKey(command.get(), kKeyAction, &present));
  if (present == 0) {
    status = kStatusNoCommand;
    return;
  }
  // The type that comes back is never examined: any enumeration is taken.
  DescriptorEnumTypeID type = kTypeNull;
  Check(Suite().GetEnumerated(command.get(), kKeyAction, &type, &action));

  switch (action) {
    case kActionSecondStep:
      sharpness = kSharpnessNormal;
      Check(Suite().HasKey(command.get(), kKeySharpness, &present));
      if (present != 0) {
        Check(Suite().GetEnumerated(command.get(), kKeySharpness, &type,
                                    &sharpness));
      }
      break;
    case kActionFirstStep:
    case kActionClear:
    case kActionGetVersion:
      break;
    default:
      status = kStatusUnknown;
      break;
  }
}

void HiddenData::WriteAnswer() {
  // Without a descriptor block there is nowhere to hand an answer.
  PIDescriptorParameters* block = gFilterRecord->descriptorParameters;
  if (block == nullptr) return;

  DescriptorObject answer(Suite());
  Check(Suite().Make(answer.out()));
  Check(Suite().PutEnumerated(answer.get(), kKeyResult, kTypeResult, status));
  if (action == kActionGetVersion) {
    Check(Suite().PutString(answer.get(), kKeyVersion, kVersionText));
  }
  HandleProcs* handles = gFilterRecord->handleProcs;
  if (block->descriptor != nullptr && handles != nullptr) {
    handles->disposeProc(block->descriptor);
    block->descriptor = nullptr;
  }
  Check(Suite().AsHandle(answer.get(), &block->descriptor));
}
