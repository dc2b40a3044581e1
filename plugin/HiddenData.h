// The command record of one start invocation: what the script asked for,
// read from the caller's descriptor, and the answer handed back to it.
// Both directions go through the host's action-descriptor suite.
#pragma once

#include "HostInterface.h"
#include "ScriptingCodes.h"

class HiddenData {
 public:
  OSType status = kStatusOK;  // status of the answer
  int16_t error = 0;          // result of the latest suite call for this record
  OSType action = 0;          // set by ReadCommand when the command has one
  OSType sharpness = 0;       // set by ReadCommand for "Stp2" only

  // Fills status, action and sharpness from the descriptor in the filter
  // record's descriptorParameters block. Throws ScriptingFailure when a
  // suite call fails; descriptor objects made so far are freed.
  void ReadCommand();

  // Replaces the caller's descriptor with the answer: "Rslt" always, "KVrs"
  // for "GVrs". Throws ScriptingFailure like ReadCommand.
  void WriteAnswer();

 private:
  const PSActionDescriptorProcs& Suite() const;
  void Check(OSErr code);
};

// Raised at the failing suite call; ends the invocation. Either the suite
// could not be acquired (the 32-bit acquisition code: "Parm" or the host's),
// or a suite call failed (a copy of the record, whose `error` holds the
// host's 16-bit code).
class ScriptingFailure {
 public:
  explicit ScriptingFailure(const HiddenData& failed)
      : record(failed), acquisitionCode(0), acquisition(false) {}
  explicit ScriptingFailure(uint32_t code)
      : record(), acquisitionCode(code), acquisition(true) {}

  HiddenData record;         // meaningful when !acquisition
  uint32_t acquisitionCode;  // meaningful when acquisition
  bool acquisition;
};
