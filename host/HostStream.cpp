// Our host serving advanceState from a pixel stream (see PixelStream.h):
// input rows are made straight into the buffer handed to the module, and
// each output band goes to the stream when the module is done with it.
// The buffers are kept from one request to the next and never filled:
// the stream or the module writes every byte of them.
#include <cstring>

#include "Host.h"
#include "HostState.h"

namespace velbrook::host {

namespace {

bool WholeRowsOfEveryPlane(const Rect& r, int16_t lo, int16_t hi, int32_t width) {
  return r.left == 0 && r.right == width && lo == 0 && hi == Document::kChannels - 1;
}

}  // namespace

void Host::SetPixelStream(PixelStream* stream) {
  if (inInvocation_) Misuse("SetPixelStream during an invocation");
  stream_ = stream;
  streamFailure_ = nullptr;
  streamRowIn_ = 0;
  streamRowOut_ = 0;
  outBand_ = Rect{};
}

int32_t Host::ImageWidth() const {
  return stream_ != nullptr ? stream_->width() : document_.width();
}

int32_t Host::ImageHeight() const {
  return stream_ != nullptr ? stream_->height() : document_.height();
}

uint8_t* Host::StreamBuffer(std::unique_ptr<uint8_t[]>& buffer, size_t& capacity, size_t size) {
  if (size > capacity) {
    buffer.reset(new uint8_t[size]);
    capacity = size;
  }
  return buffer.get();
}

// Called by Deliver, which has cleared the record's pixel fields.
OSErr Host::DeliverStream() {
  FilterRecord& r = *record_;
  bandAbandoned_ = false;
  // A stream that failed once is left alone: its state is unknown.
  if (streamFailure_) return kHostStreamErr;
  const int32_t width = stream_->width();
  if (HasArea(r.inRect)) {
    if (!WithinSize(r.inRect, width, stream_->height()) ||
        !WholeRowsOfEveryPlane(r.inRect, r.inLoPlane, r.inHiPlane, width) ||
        r.inRect.top != streamRowIn_) {
      Misuse("advanceState: a stream gives whole rows of every plane, once, top to bottom");
      return kHostParamErr;
    }
    const size_t rowBytes = static_cast<size_t>(width) * Document::kChannels;
    const int32_t rows = r.inRect.bottom - r.inRect.top;
    uint8_t* to = StreamBuffer(streamIn_, streamInCapacity_, rowBytes * static_cast<size_t>(rows));
    try {
      stream_->ReadRows(r.inRect.top, rows, to, rowBytes);
    } catch (...) {
      streamFailure_ = std::current_exception();
      return kHostStreamErr;
    }
    streamRowIn_ = r.inRect.bottom;
    r.inData = to;
    r.inRowBytes = static_cast<int32_t>(rowBytes);
  }
  if (HasArea(r.outRect)) {
    if (!WithinSize(r.outRect, width, stream_->height()) ||
        !WholeRowsOfEveryPlane(r.outRect, r.outLoPlane, r.outHiPlane, width) ||
        r.outRect.top != streamRowOut_) {
      Misuse("advanceState: a stream takes whole rows of every plane, once, top to bottom");
      return kHostParamErr;
    }
    const int32_t padding = options_.outRowPadding;
    const int32_t rowBytes = width * Document::kChannels + padding;
    const int32_t rows = r.outRect.bottom - r.outRect.top;
    uint8_t* band = StreamBuffer(streamOut_, streamOutCapacity_,
                                 static_cast<size_t>(rowBytes) * static_cast<size_t>(rows));
    for (int32_t y = 0; y < rows && padding > 0; ++y) {
      std::memset(band + static_cast<size_t>(y + 1) * static_cast<size_t>(rowBytes) - padding,
                  kGuardByte, static_cast<size_t>(padding));
    }
    outBand_ = r.outRect;
    outBandLo_ = r.outLoPlane;
    outBandHi_ = r.outHiPlane;
    outBandRowBytes_ = rowBytes;
    r.outData = band;
    r.outRowBytes = rowBytes;
  }
  return noErr;
}

bool Host::CommitStream() {
  if (!HasArea(outBand_)) return true;
  const Rect band = outBand_;
  outBand_ = Rect{};
  if (bandAbandoned_) return true;
  const int32_t rows = band.bottom - band.top;
  const size_t rowBytes = static_cast<size_t>(outBandRowBytes_);
  const size_t used = static_cast<size_t>(band.right - band.left) * Document::kChannels;
  bool overrun = false;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* row = streamOut_.get() + static_cast<size_t>(y) * rowBytes;
    for (size_t i = used; i < rowBytes; ++i) overrun = overrun || row[i] != kGuardByte;
  }
  if (overrun) Misuse("outData: bytes written past the end of a row");
  try {
    stream_->WriteRows(band.top, rows, streamOut_.get(), rowBytes);
  } catch (...) {
    streamFailure_ = std::current_exception();
    return false;
  }
  streamRowOut_ = band.bottom;
  committed_.push_back(band);
  return true;
}

}  // namespace velbrook::host
