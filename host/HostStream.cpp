// Our host serving advanceState from a pixel stream (see PixelStream.h):
// input rows are made straight into the buffer handed to the module, and
// each output band goes to the stream when the module is done with it.
// The buffers are kept from one request to the next and never filled:
// the stream or the module writes every byte of them.
//
// Overlapped (HostOptions::overlapStreams), one host thread reads rows
// ahead in batches while the module copies the batch before, and another
// writes each band while the module renders the next into a second
// buffer. Either thread calls the stream only between two of the host's
// waits, so the stream is never called twice at once.
#include <algorithm>
#include <cstring>
#include <new>

#include "Host.h"
#include "HostState.h"

namespace velbrook::host {

namespace {

bool WholeRowsOfEveryPlane(const Rect& r, int16_t lo, int16_t hi, int32_t width) {
  return r.left == 0 && r.right == width && lo == 0 && hi == Document::kChannels - 1;
}

// Rows read ahead at once: enough that handing a batch between the threads
// (some microseconds) costs nothing beside reading it, few enough that the
// two batches add little to the run's memory (14 rows of a 6000-pixel
// image).
constexpr size_t kReadAheadBytes = size_t{256} << 10;

}  // namespace

void Host::SetPixelStream(PixelStream* stream) {
  if (inInvocation_) Misuse("SetPixelStream during an invocation");
  SettleStream();
  stream_ = stream;
  streamFailure_ = nullptr;
  streamRowIn_ = 0;
  streamRowOut_ = 0;
  outBand_ = Rect{};
  served_.top = served_.planned = served_.rows = 0;
  served_.failure = nullptr;
  ahead_.top = ahead_.planned = ahead_.rows = 0;
  ahead_.failure = nullptr;
}

bool Host::Overlapped() const {
  const int64_t bytes = int64_t{stream_->width()} * stream_->height() * Document::kChannels;
  return options_.overlapStreams && stream_->CallableAside() &&
         bytes >= options_.overlapFromBytes;
}

int32_t Host::ImageWidth() const {
  return stream_ != nullptr ? stream_->width() : document_.width();
}

int32_t Host::ImageHeight() const {
  return stream_ != nullptr ? stream_->height() : document_.height();
}

uint8_t* Host::StreamBuffer(HostMemory& buffer, size_t size) {
  if (size > buffer.size() || buffer.data() == nullptr) {
    buffer = HostMemory(size);
    if (buffer.data() == nullptr) throw std::bad_alloc();
  }
  return buffer.data();
}

// The next batch after the served one, read on the reader thread in calls
// of the module's latest request size, as the module would have asked.
void Host::StartReadAhead(int32_t top, int32_t requestRows, size_t rowBytes) {
  const int32_t height = stream_->height();
  const int32_t requests = static_cast<int32_t>(
      std::max<size_t>(1, kReadAheadBytes / (rowBytes * static_cast<size_t>(requestRows))));
  ReadBatch& batch = ahead_;
  batch.top = top;
  batch.planned = static_cast<int32_t>(
      std::min<int64_t>(int64_t{requests} * requestRows, int64_t{height} - top));
  batch.rows = 0;
  batch.failure = nullptr;
  if (batch.planned <= 0) return;
  uint8_t* to = StreamBuffer(batch.bytes, rowBytes * static_cast<size_t>(batch.planned));
  if (!reader_) reader_ = std::make_unique<StreamWorker>();
  PixelStream* stream = stream_;
  reader_->Start([stream, &batch, to, requestRows, rowBytes] {
    try {
      while (batch.rows < batch.planned) {
        const int32_t count = std::min(requestRows, batch.planned - batch.rows);
        stream->ReadRows(batch.top + batch.rows, count,
                         to + static_cast<size_t>(batch.rows) * rowBytes, rowBytes);
        batch.rows += count;
      }
    } catch (...) {
      batch.failure = std::current_exception();
    }
  });
}

// Rows top .. top + rows - 1 for the module: a pointer into the served
// batch when it holds them all, else gathered from it and the batches
// after. A read that failed fails the request that reaches its rows.
OSErr Host::DeliverStreamInput(int32_t top, int32_t rows, size_t rowBytes) {
  FilterRecord& r = *record_;
  int32_t gathered = 0;
  uint8_t* gather = nullptr;
  while (gathered < rows) {
    const int32_t y = top + gathered;
    const int32_t servedEnd = served_.top + served_.rows;
    if (y >= served_.top && y < servedEnd) {
      const int32_t take = std::min(rows - gathered, servedEnd - y);
      const uint8_t* from = served_.bytes.data() + static_cast<size_t>(y - served_.top) * rowBytes;
      if (gathered == 0 && take == rows) {
        r.inData = const_cast<uint8_t*>(from);
        return noErr;
      }
      if (gather == nullptr) {
        gather = StreamBuffer(streamIn_, rowBytes * static_cast<size_t>(rows));
      }
      std::memcpy(gather + static_cast<size_t>(gathered) * rowBytes, from,
                  static_cast<size_t>(take) * rowBytes);
      gathered += take;
      continue;
    }
    if (served_.failure) {
      streamFailure_ = served_.failure;
      return kHostStreamErr;
    }
    // The served batch is used up: the next one takes its place, and the
    // one after is read while the module copies.
    if (!reader_ || !reader_->Busy()) {
      if (ahead_.top != y || ahead_.planned == 0) StartReadAhead(y, rows, rowBytes);
    }
    if (reader_) reader_->Wait();
    std::swap(served_, ahead_);
    if (!served_.failure) StartReadAhead(served_.top + served_.planned, rows, rowBytes);
  }
  r.inData = gather;
  return noErr;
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
    if (Overlapped()) {
      const OSErr result = DeliverStreamInput(r.inRect.top, rows, rowBytes);
      if (result != noErr) return result;
    } else {
      uint8_t* to =
          StreamBuffer(streamIn_, rowBytes * static_cast<size_t>(rows));
      try {
        stream_->ReadRows(r.inRect.top, rows, to, rowBytes);
      } catch (...) {
        streamFailure_ = std::current_exception();
        return kHostStreamErr;
      }
      r.inData = to;
    }
    streamRowIn_ = r.inRect.bottom;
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
    uint8_t* band = StreamBuffer(streamOut_, static_cast<size_t>(rowBytes) * static_cast<size_t>(rows));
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
    const uint8_t* row = streamOut_.data() + static_cast<size_t>(y) * rowBytes;
    for (size_t i = used; i < rowBytes; ++i) overrun = overrun || row[i] != kGuardByte;
  }
  if (overrun) Misuse("outData: bytes written past the end of a row");
  if (!Overlapped()) {
    try {
      stream_->WriteRows(band.top, rows, streamOut_.data(), rowBytes);
    } catch (...) {
      streamFailure_ = std::current_exception();
      return false;
    }
    committed_.push_back(band);
  } else {
    SettleStream();
    if (streamFailure_) return false;
    // The band is written from its buffer on the writer thread; the module
    // renders the next into the other.
    std::swap(streamOut_, writing_);
    writingBand_ = band;
    if (!writer_) writer_ = std::make_unique<StreamWorker>();
    PixelStream* stream = stream_;
    const uint8_t* from = writing_.data();
    writer_->Start([stream, band, rows, from, rowBytes] {
      stream->WriteRows(band.top, rows, from, rowBytes);
    });
  }
  streamRowOut_ = band.bottom;
  return true;
}

void Host::SettleStream() {
  if (reader_) reader_->Wait();
  if (!writer_ || !writer_->Busy()) return;
  const std::exception_ptr failure = writer_->Wait();
  if (failure) {
    if (!streamFailure_) streamFailure_ = failure;
  } else {
    committed_.push_back(writingBand_);
  }
}

}  // namespace velbrook::host
