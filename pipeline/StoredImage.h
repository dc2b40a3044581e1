// The captured image store: the image that "first step" reads, carried to
// the "second step" invocation in memory the host keeps for the module.
// The record lives in the host's `parameters` handle; the pixels live in a
// host buffer. No pixel work happens here.
//
// Every operation acts on the current record (gStoredImage) and reaches the
// host through the module globals, on the host's calling thread only.
#pragma once

#include <cstdint>

#include "HostInterface.h"

struct StoredImage {
  uint8_t* data;      // buffer address from its latest lock; live only while
                      // `locked`, afterwards it only marks a held capture
  BufferID bufferID;  // the host buffer with the pixels; null = none
  bool locked;        // true while this invocation holds the buffer locked
  int32_t channels;   // interleaved samples per pixel (a capture stores 3)
  int32_t width;      // pixels per row
  int32_t height;     // rows
  int32_t rowBytes;   // width × channels; rows are packed with no gap
};

// The record inside the locked `parameters` handle. Set by LockStoredImage
// and CreateStoredImage; stale after the handle is unlocked.
extern StoredImage* gStoredImage;

// Makes the `parameters` handle holding an empty record, left unlocked.
// memFullErr when the host gives no handle or cannot lock it; either way
// `parameters` is null afterwards, so the next start tries again.
OSErr CreateStoredImage();

// Locks the `parameters` handle and points gStoredImage at the record.
// filterBadParameters without a handle, memFullErr when the lock is refused
// (then nothing is locked and the caller must not unlock).
OSErr LockStoredImage();

// Unlocks the buffer if this invocation locked it, then the handle.
void UnlockStoredImage();

// True when no buffer has been addressed (data is null). A buffer allocated
// but never addressed also counts as empty.
bool IsEmpty();

// Records the dimensions and asks the host for width × height × channels
// bytes. A size that is negative or does not fit the host's signed 32-bit
// buffer size is refused with memFullErr without asking the host, and leaves
// the record unchanged; otherwise the host's code is returned unchanged.
OSErr Allocate(int32_t width, int32_t height, int32_t channels);

// Unlocks and frees the buffer and zeroes the record; no host call when no
// buffer is held.
void Release();

// Address of the first byte of `row` (0 to height − 1), locking the buffer
// at its first use in the invocation. Null when there is no buffer or the
// host's lock gives no address: the calling step must then stop with
// memFullErr and write nothing.
uint8_t* RowAddress(int32_t row);
