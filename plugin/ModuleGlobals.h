// Where the current call's host data lives. The entry point writes these at
// the beginning of every call; everything else in the module reads them
// during that call. Not guarded: the host calls the module on one thread, one
// call at a time.
#pragma once

#include "HostInterface.h"

// The filter record's `parameters` field. The host packs the record to 4
// bytes, so the field is not 8-byte aligned and a Handle* to it would be a
// misaligned pointer: it is reached through the record instead.
class ParametersField {
 public:
  ParametersField() = default;
  explicit ParametersField(FilterRecord* record) : record_(record) {}

  Handle Get() const { return record_->parameters; }
  void Set(Handle handle) { record_->parameters = handle; }

 private:
  FilterRecord* record_ = nullptr;
};

extern FilterRecord* gFilterRecord;  // the current parameter block
extern int16_t* gResult;             // the host's result slot of this call
extern ParametersField gParameters;  // the record's `parameters` field
extern SPBasicSuite* gBasicSuite;    // null when the host offers none
