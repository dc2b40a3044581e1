// The "second step": resamples the held capture to the size of the resized
// document and writes it through the host's output buffer in bands of rows,
// each band split between two worker threads. Consumes the capture.
#pragma once

#include <cstdint>

#include "HostInterface.h"
#include "velbrook/CResize.h"

class HiddenData;

// Locks the store, renders the capture and writes the outcome into the host's
// result slot: 0, userCanceledErr when the user cancelled, the host's code,
// or filterBadParameters when no capture is held; see RenderResized.
void SecondStep(const HiddenData& record);

// Renders the held capture into the filter rectangle and releases the
// capture on every way out. memFullErr when the resampler's tables or a
// worker thread cannot be had (every worker started is joined first),
// filterBadParameters when the engine refuses the sizes. Precondition: the
// store is locked and holds a capture.
OSErr RenderResized(int32_t baseRadius, velbrook::ResizeKernel kernelKind,
                    double kaiserBeta);

// A worker's run: `count` consecutive output rows from `firstRow`, written
// `stride` bytes apart from `out`, on one scratch set of the resampler.
void RowWorker(velbrook::CResize* resizer, unsigned char* out, int32_t stride,
               int16_t firstRow, int16_t count, int32_t scratchSet);
