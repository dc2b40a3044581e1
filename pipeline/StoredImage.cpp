// The captured image store's operations (see StoredImage.h).
#include "StoredImage.h"

#include <cstddef>
#include <limits>

#include "ModuleGlobals.h"

StoredImage* gStoredImage = nullptr;

static StoredImage* LockParameters() {
  return reinterpret_cast<StoredImage*>(
      gFilterRecord->handleProcs->lockProc(gParameters.Get(), true));
}

static void ZeroRecord(StoredImage& record) { record = StoredImage{}; }

OSErr CreateStoredImage() {
  HandleProcs* handles = gFilterRecord->handleProcs;
  // A host that offers no handle callbacks has no memory to keep for us.
  if (handles == nullptr) return memFullErr;
  Handle made = handles->newProc(static_cast<int32_t>(sizeof(StoredImage)));
  if (made == nullptr) return memFullErr;
  gParameters.Set(made);
  gStoredImage = LockParameters();
  if (gStoredImage == nullptr) {
    // Never leave a record that was not initialised for a later start to
    // trust: give the handle back and let the next start try again.
    handles->disposeProc(made);
    gParameters.Set(nullptr);
    return memFullErr;
  }
  ZeroRecord(*gStoredImage);
  UnlockStoredImage();
  return noErr;
}

OSErr LockStoredImage() {
  if (gParameters.Get() == nullptr) return filterBadParameters;
  if (gFilterRecord->handleProcs == nullptr) {
    gStoredImage = nullptr;
    return memFullErr;
  }
  gStoredImage = LockParameters();
  return gStoredImage == nullptr ? memFullErr : noErr;
}

void UnlockStoredImage() {
  StoredImage* record = gStoredImage;
  if (record != nullptr && record->bufferID != nullptr && record->locked &&
      gFilterRecord->bufferProcs != nullptr) {
    gFilterRecord->bufferProcs->unlockProc(record->bufferID);
    record->locked = false;
  }
  if (gParameters.Get() != nullptr && gFilterRecord->handleProcs != nullptr) {
    gFilterRecord->handleProcs->unlockProc(gParameters.Get());
  }
}

bool IsEmpty() { return gStoredImage->data == nullptr; }

OSErr Allocate(int32_t width, int32_t height, int32_t channels) {
  // The host's buffer size is a signed 32-bit count. Formed in 32 bits, a
  // 30000 × 30000 × 3 capture (2.7 GB) would wrap to a small size and the
  // copy would run past the buffer, so the size is formed in 64 bits and
  // anything the host cannot be asked for is refused here.
  constexpr int64_t kMaxBytes = std::numeric_limits<int32_t>::max();
  if (width < 0 || height < 0 || channels < 0) return memFullErr;
  const int64_t rowBytes = int64_t{width} * channels;  // < 2^62
  if (rowBytes > kMaxBytes) return memFullErr;
  const int64_t bytes = rowBytes * height;  // < 2^62 as well
  if (bytes > kMaxBytes) return memFullErr;
  BufferProcs* buffers = gFilterRecord->bufferProcs;
  if (buffers == nullptr) return memFullErr;
  StoredImage& record = *gStoredImage;
  record.width = width;
  record.height = height;
  record.channels = channels;
  record.rowBytes = static_cast<int32_t>(rowBytes);
  const OSErr result = buffers->allocateProc(
      static_cast<int32_t>(bytes), &record.bufferID);
  record.locked = false;
  return result;
}

void Release() {
  StoredImage& record = *gStoredImage;
  BufferProcs* buffers = gFilterRecord->bufferProcs;
  // Without buffer callbacks this invocation can neither unlock nor free.
  if (buffers == nullptr) return;
  if (record.locked && record.bufferID != nullptr) {
    buffers->unlockProc(record.bufferID);
    record.locked = false;
  }
  if (record.bufferID == nullptr) return;
  buffers->freeProc(record.bufferID);
  ZeroRecord(record);
}

uint8_t* RowAddress(int32_t row) {
  StoredImage& record = *gStoredImage;
  if (!record.locked) {
    BufferProcs* buffers = gFilterRecord->bufferProcs;
    if (record.bufferID == nullptr || buffers == nullptr) return nullptr;
    Ptr address = buffers->lockProc(record.bufferID, true);
    // A refused lock takes no lock: nothing to unlock, nothing to address.
    if (address == nullptr) return nullptr;
    record.data = reinterpret_cast<uint8_t*>(address);
    record.locked = true;
  }
  // Allocate keeps height × rowBytes within 32 bits, so every valid row's
  // offset fits; it is still formed in the pointer's width.
  return record.data + static_cast<ptrdiff_t>(row) * record.rowBytes;
}
