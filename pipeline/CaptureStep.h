// The "first step": copies the filter rectangle from the host, one row at a
// time, into a new capture buffer of the stored image, where it waits for the
// render step of a later invocation. Asks the host for input only; the
// document is left as it is.
#pragma once

#include "HostInterface.h"

// Precondition: LockStoredImage has succeeded in this invocation; the caller
// runs UnlockStoredImage afterwards, whatever the result.
// Returns 0 when every row was copied, userCanceledErr when the user
// cancelled, else the host's code from the buffer allocation or
// advanceState (memFullErr when the host hands back no address for the
// buffer). A capture that did not copy every
// row is released, so the record never holds rows that were not written.
OSErr FirstStep();
