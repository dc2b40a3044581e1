// Dispatch of the start selector: store, command, action, answer.
#include "HandleStart.h"

#include "CaptureStep.h"
#include "HiddenData.h"
#include "ModuleGlobals.h"
#include "RenderStep.h"
#include "ScriptingCodes.h"
#include "StoredImage.h"

namespace {

// Holds the stored image locked for the first step and unlocks it when the
// step is over, however it ends.
class FirstStepLock {
 public:
  FirstStepLock() : error_(LockStoredImage()) {}
  ~FirstStepLock() {
    if (error_ == noErr) UnlockStoredImage();
  }
  FirstStepLock(const FirstStepLock&) = delete;
  FirstStepLock& operator=(const FirstStepLock&) = delete;

  OSErr error() const { return error_; }

 private:
  OSErr error_;
};

// The action of a recognised command. "Clr " and "GVrs" run nothing: a held
// capture stays held, and the version text goes out with the answer.
void RunAction(const HiddenData& record) {
  if (record.action == kActionFirstStep) {
    const FirstStepLock lock;
    *gResult = lock.error();
    if (lock.error() == noErr) *gResult = FirstStep();
  } else if (record.action == kActionSecondStep) {
    SecondStep(record);
  }
}

}  // namespace

void HandleStart() {
  HiddenData record;
  if (gParameters.Get() == nullptr) {
    *gResult = CreateStoredImage();
    // Without the record there is nothing to act on: the command is not
    // read and the caller's descriptor stays as it came.
    if (*gResult != noErr) return;
  }
  record.ReadCommand();
  // "NoCd" and "Unkn" run nothing and leave the result slot alone.
  if (record.status == kStatusOK) RunAction(record);
  record.WriteAnswer();
}
