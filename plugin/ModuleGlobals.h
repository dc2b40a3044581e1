// Where the current call's host data lives. The entry point writes these at
// the beginning of every call; everything else in the module reads them
// during that call. Not guarded: the host calls the module on one thread, one
// call at a time.
#pragma once

#include "HostInterface.h"

extern FilterRecord* gFilterRecord;  // the current parameter block
extern int16_t* gResult;             // the host's result slot of this call
extern Handle* gParameters;          // the record's `parameters` field
extern SPBasicSuite* gBasicSuite;    // null when the host offers none
