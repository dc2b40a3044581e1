// The capture step: filter rectangle -> stored image, row by row.
#include "CaptureStep.h"

#include <cstring>

#include "ModuleGlobals.h"
#include "StoredImage.h"

namespace {

// Every capture is interleaved red, green, blue from the host's planes 0..2.
constexpr int32_t kCaptureChannels = 3;
constexpr Fixed kFullInputRate = 0x10000;  // 1.0 in 16.16 fixed point

void RequestInputRows(FilterRecord& record) {
  record.wantsAbsolute = true;
  record.inLoPlane = 0;
  record.inHiPlane = kCaptureChannels - 1;
  record.inRect.left = record.filterRect.left;
  record.inRect.right = record.filterRect.right;
  record.inputRate = kFullInputRate;
}

// Copies rows until all are in or one stops the loop. `copied` tells the
// caller whether the capture is whole.
OSErr CopyRows(FilterRecord& record, bool& copied) {
  const Rect area = record.filterRect;
  const int32_t total = area.bottom - area.top;
  const size_t rowBytes = static_cast<size_t>(gStoredImage->width) * kCaptureChannels;
  copied = false;
  for (int16_t r = area.top; r < area.bottom; ++r) {
    record.inRect.top = r;
    record.inRect.bottom = static_cast<int16_t>(r + 1);
    const OSErr error = record.advanceState();
    if (error != noErr) return error;
    // The user's cancel: the host takes userCanceledErr as "undo, and say
    // nothing", where 0 would tell it (and the script) that the step is done.
    if (record.abortProc()) return userCanceledErr;
    const int32_t done = r - area.top;
    record.progressProc(done, total);
    uint8_t* row = RowAddress(done);
    if (row == nullptr) return memFullErr;
    // A rectangle with no columns has nothing to copy, and the host may
    // then deliver no input address at all.
    if (rowBytes != 0) std::memcpy(row, record.inData, rowBytes);
  }
  copied = true;
  return noErr;
}

}  // namespace

OSErr FirstStep() {
  FilterRecord& record = *gFilterRecord;
  // Release whatever the record holds, also a buffer that was allocated but
  // never addressed (it counts as empty, yet the host still holds it).
  Release();
  const OSErr allocated =
      Allocate(record.filterRect.right - record.filterRect.left,
                     record.filterRect.bottom - record.filterRect.top,
                     kCaptureChannels);
  if (allocated != noErr) return allocated;

  RequestInputRows(record);
  bool copied = false;
  const OSErr result = CopyRows(record, copied);
  record.inRect = Rect{0, 0, 0, 0};
  // A partial capture would leave rows the host never delivered; a later
  // second step would put that memory into the document.
  if (!copied) Release();
  return result;
}
