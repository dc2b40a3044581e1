// The render step: held capture -> resampler -> host output, band by band,
// two workers per band.
#include "RenderStep.h"

#include <algorithm>
#include <boost/thread/scoped_thread.hpp>
#include <boost/thread/thread.hpp>
#include <cstddef>
#include <exception>
#include <stdexcept>

#include "BandSchedule.h"
#include "HiddenData.h"
#include "KernelChoice.h"
#include "ModuleGlobals.h"
#include "StoredImage.h"

using velbrook::BandRows;
using velbrook::CResize;
using velbrook::ResizeKernel;

namespace {

constexpr int32_t kRenderChannels = 3;

// A capture the resampler can start from: the engine refuses sizes below 1,
// and a record with dimensions but no buffer (its allocation failed) has no
// pixels to read.
bool HoldsCapture(const StoredImage& image) {
  return image.bufferID != nullptr && image.width > 0 && image.height > 0;
}

void RequestOutput(FilterRecord& record) {
  record.wantsAbsolute = true;
  record.outLoPlane = 0;
  record.outHiPlane = kRenderChannels - 1;
  record.outRect.left = record.filterRect.left;
  record.outRect.right = record.filterRect.right;
}

// One band of `rows` rows from output row `firstRow`: the first half to
// worker A on scratch set 1, the rest to worker B on scratch set 2. A
// scoped_thread joins in its destructor, so if worker B cannot start, worker A
// is waited for before the exception leaves and the resampler goes away.
void RenderBand(CResize& resizer, unsigned char* out, int32_t stride,
                int32_t firstRow, int32_t rows) {
  const int32_t half = rows / 2;
  boost::scoped_thread<> workerA{
      boost::thread(RowWorker, &resizer, out, stride,
                    static_cast<int16_t>(firstRow), static_cast<int16_t>(half),
                    int32_t{1})};
  boost::scoped_thread<> workerB{
      boost::thread(RowWorker, &resizer,
                    out + static_cast<ptrdiff_t>(half * stride), stride,
                    static_cast<int16_t>(firstRow + half),
                    static_cast<int16_t>(rows - half), int32_t{2})};
  workerA.join();
  workerB.join();
}

// Requests the filter rectangle band by band and renders each. Row numbers
// are 32-bit so that a rectangle ending at row 32767 does not wrap.
OSErr WriteBands(FilterRecord& record, CResize& resizer) {
  const Rect area = record.filterRect;
  const int32_t total = area.bottom - area.top;
  for (int32_t r = area.top; r < area.bottom; r += BandRows) {
    const int32_t rows = std::min(BandRows, area.bottom - r);
    record.outRect.top = static_cast<int16_t>(r);
    record.outRect.bottom = static_cast<int16_t>(r + rows);
    const OSErr error = record.advanceState();
    if (error != noErr) return error;
    // The user's cancel. 0 would have the host keep a document of which
    // only the bands so far were written; userCanceledErr has it undo.
    if (record.abortProc()) return userCanceledErr;
    record.progressProc(r - area.top, total);
    RenderBand(resizer, static_cast<unsigned char*>(record.outData),
               record.outRowBytes, r - area.top, rows);
  }
  return noErr;
}

// Builds the resampler over the capture and writes every band. The engine's
// and the thread library's exceptions end here: by the time a handler runs,
// every worker has been joined and the resampler destroyed.
OSErr BuildAndWrite(FilterRecord& record, const StoredImage& image,
                    int32_t baseRadius, ResizeKernel kernelKind,
                    double kaiserBeta) {
  const unsigned char* source = RowAddress(0);
  if (source == nullptr) return memFullErr;
  const Rect area = record.filterRect;
  try {
    CResize resizer(image.width, image.height, source, area.right - area.left,
                    area.bottom - area.top, baseRadius, kRenderChannels,
                    static_cast<int32_t>(kernelKind), kaiserBeta);
    return WriteBands(record, resizer);
  } catch (const std::invalid_argument&) {
    return filterBadParameters;  // the engine refused these sizes
  } catch (const std::exception&) {
    return memFullErr;  // no memory for the tables, or no thread
  }
}

}  // namespace

void RowWorker(CResize* resizer, unsigned char* out, int32_t stride,
               int16_t firstRow, int16_t count, int32_t scratchSet) {
  for (int16_t i = 0; i < count; ++i) {
    resizer->ComputeRow(out + static_cast<ptrdiff_t>(i * stride),
                        firstRow + i, scratchSet);
  }
}

OSErr RenderResized(int32_t baseRadius, ResizeKernel kernelKind,
                    double kaiserBeta) {
  FilterRecord& record = *gFilterRecord;
  StoredImage& image = *gStoredImage;
  RequestOutput(record);
  const Rect area = record.filterRect;
  OSErr result = noErr;
  // An empty rectangle asks for no band; the engine has no zero-sized plan.
  if (area.top < area.bottom && area.left < area.right) {
    result = BuildAndWrite(record, image, baseRadius, kernelKind, kaiserBeta);
  }
  record.outRect = Rect{0, 0, 0, 0};
  Release();
  return result;
}

void SecondStep(const HiddenData& record) {
  const OSErr locked = LockStoredImage();
  *gResult = locked;
  if (locked != noErr) return;
  StoredImage& image = *gStoredImage;
  if (HoldsCapture(image)) {
    const Rect area = gFilterRecord->filterRect;
    const velbrook::KernelChoice kernel = velbrook::ChooseKernel(
        record.sharpness,
        velbrook::WidthPercent(area.right - area.left, image.width));
    *gResult = RenderResized(kernel.baseRadius, ResizeKernel::Kaiser,
                             kernel.kaiserBeta);
  } else {
    // No first step since load, a capture already consumed, or an allocation
    // that failed: nothing to render. A zero-sized buffer still goes back.
    Release();
    *gResult = filterBadParameters;
  }
  UnlockStoredImage();
}
