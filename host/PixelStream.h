// An image our host serves in place of its document: rows made on demand
// as advanceState asks for input, and output bands taken away as the
// module hands them back. The command line streams a decoder into the
// first step and the second step's bands into an encoder, so that during a
// resize only the module's capture holds the whole image.
//
// A stream gives each row once, top to bottom, all three planes
// interleaved, whole rows only; our host checks that the module's requests
// keep to that before it calls the stream. A stream reports a failure
// (a damaged input, a full disk) by throwing: our host keeps the exception
// (Host::StreamFailure) and fails the advanceState that needed the rows
// with kHostStreamErr.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velbrook::host {

class PixelStream {
 public:
  virtual ~PixelStream() = default;

  // The image's size, as the filter rectangle the module sees; the same at
  // every call, and callable while ReadRows or WriteRows runs on another
  // thread.
  virtual int32_t width() const = 0;
  virtual int32_t height() const = 0;

  // Rows top .. top + count - 1 at `to`, `stride` bytes apart; top is the
  // row after the last one given.
  virtual void ReadRows(int32_t top, int32_t count, uint8_t* to,
                        size_t stride) = 0;
  // The module's rows top .. top + count - 1 from `from`; top is the row
  // after the last one taken.
  virtual void WriteRows(int32_t top, int32_t count, const uint8_t* from,
                         size_t stride) = 0;

  // Whether our host may call the stream from a thread of its own, beside
  // the module (HostOptions::overlapStreams). A stream that can wait on
  // something outside the process (a pipe, a terminal) answers false: a
  // signal reaches the thread that waits only when it is the caller's.
  virtual bool CallableAside() const { return true; }
};

}  // namespace velbrook::host
