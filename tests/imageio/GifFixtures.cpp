// The GIF fixture writer, through giflib's EGif interface.
#include "GifFixtures.h"

#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>

namespace {

// giflib calls this for each piece of output. UserData is the vector MakeGif gave to EGifOpen, and
// the full length must come back because giflib takes a short count as a failed write.
int Append(GifFileType* gif, const GifByteType* data, int length) {
  Bytes* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

[[noreturn]] void FixtureFailed(const char* what) {
  std::fprintf(stderr, "fixture: giflib refused %s\n", what);
  std::abort();
}

// An empty table gives null, which giflib reads as no colour table. The number of triples must be
// a power of two, as GifMakeMapObject returns null for other counts. It copies the colours, so the
// local vector may go, and the caller frees the map.
ColorMapObject* ColourMap(const Bytes& rgb) {
  if (rgb.empty()) return nullptr;
  const int count = static_cast<int>(rgb.size() / 3);
  std::vector<GifColorType> colours;
  for (size_t i = 0; i < rgb.size(); i += 3) colours.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
  return GifMakeMapObject(count, colours.data());
}

void PutFrame(GifFileType* gif, const GifFrameShape& frame) {
  // The graphic control applies to the image that follows it, so it goes out before the
  // descriptor. A frame with no transparent index, disposal 0 and no delay gets none at all.
  if (frame.transparent >= 0 || frame.disposal != 0 || frame.delay != 0) {
    GraphicsControlBlock control{};
    control.DisposalMode = frame.disposal;
    control.DelayTime = frame.delay;
    control.TransparentColor = frame.transparent >= 0 ? frame.transparent : NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_ERROR) {
      FixtureFailed("the graphic control");
    }
  }
  ColorMapObject* local = ColourMap(frame.localColours);
  if (EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced, local) ==
      GIF_ERROR) {
    FixtureFailed("the image descriptor");
  }
  // giflib has made its own copy of the table by now, so the frame's map is freed here; null is
  // accepted.
  GifFreeMapObject(local);
  for (int line = 0; line < frame.height; ++line) {
    // The indices are stored top to bottom even for an interlaced frame; only the order of sending
    // changes. In a frame 8 rows high, the lines sent are rows 0, 4, 2, 6, 1, 3, 5, 7.
    const int row = frame.interlaced ? InterlacedRow(line, frame.height) : line;
    // EGifPutLine takes a writable buffer and may mask the indices in place, so it gets a copy of
    // the row.
    Bytes pixels(frame.indices.begin() + row * frame.width, frame.indices.begin() + (row + 1) * frame.width);
    if (EGifPutLine(gif, pixels.data(), frame.width) == GIF_ERROR) FixtureFailed("a line");
  }
}

}  // namespace

int InterlacedRow(int line, int height) {
  const int starts[4] = {0, 4, 2, 1};
  const int steps[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const int rows = starts[pass] < height ? (height - starts[pass] + steps[pass] - 1) / steps[pass] : 0;
    if (line < rows) return starts[pass] + line * steps[pass];
    line -= rows;
  }
  // Reached when `line` is not below `height`; such a result must not be used as a row.
  return -1;
}

Bytes MakeGif(const GifShape& shape) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, Append, &error);
  if (gif == nullptr) FixtureFailed("to open");
  // Chosen before the screen descriptor, since that call writes the file's signature. The
  // extensions used below belong to GIF89a.
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = ColourMap(shape.colours);
  if (EGifPutScreenDesc(gif, shape.width, shape.height, 8, 0, global) == GIF_ERROR) {
    FixtureFailed("the screen descriptor");
  }
  GifFreeMapObject(global);
  for (const std::string& comment : shape.comments) {
    if (EGifPutComment(gif, comment.c_str()) == GIF_ERROR) FixtureFailed("a comment");
  }
  // A count of 0 is still written; only a negative one leaves the block out. The count has two
  // bytes, so it must not pass 65535: 300 goes out as 44, 1.
  if (shape.loops >= 0) {
    // The application block "NETSCAPE2.0", then 1 and the count, little-endian.
    const GifByteType repeat[3] = {1, static_cast<GifByteType>(shape.loops & 0xFF),
                                   static_cast<GifByteType>(shape.loops >> 8)};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(gif, 3, repeat) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif) == GIF_ERROR) {
      FixtureFailed("the loop count");
    }
  }
  for (const GifFrameShape& frame : shape.frames) PutFrame(gif, frame);
  // Closing writes the trailer byte and frees `gif`, so `out` is a whole file only after this.
  if (EGifCloseFile(gif, &error) == GIF_ERROR) FixtureFailed("to close");
  return out;
}

std::vector<Bytes> ComposedFrames(const GifShape& shape) {
  Bytes screen(static_cast<size_t>(shape.width) * static_cast<size_t>(shape.height) * 4, 0);
  std::vector<Bytes> shown;
  const auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < shape.width && y < shape.height; };
  for (const GifFrameShape& frame : shape.frames) {
    // Taken before the frame paints, because disposal 3 goes back to this state and not to the
    // first screen.
    const Bytes before = screen;
    const Bytes& colours = frame.localColours.empty() ? shape.colours : frame.localColours;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const int index = frame.indices[static_cast<size_t>(y * frame.width + x)];
        // A skipped pixel keeps what earlier frames left there. With `transparent` at -1 no index
        // matches, so every pixel inside the screen is painted.
        if (index == frame.transparent || !inside(frame.left + x, frame.top + y)) continue;
        uint8_t* pixel = &screen[(static_cast<size_t>(frame.top + y) * static_cast<size_t>(shape.width) +
                                  static_cast<size_t>(frame.left + x)) * 4];
        for (int c = 0; c < 3; ++c) pixel[c] = colours[static_cast<size_t>(index * 3 + c)];
        pixel[3] = 255;
      }
    }
    // Kept before disposal, which changes only what the next frame is painted on.
    shown.push_back(screen);
    if (frame.disposal != 2 && frame.disposal != 3) continue;
    for (int y = frame.top; y < frame.top + frame.height; ++y) {
      for (int x = frame.left; x < frame.left + frame.width; ++x) {
        if (!inside(x, y)) continue;
        const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(shape.width) + static_cast<size_t>(x)) * 4;
        for (size_t c = 0; c < 4; ++c) screen[at + c] = frame.disposal == 2 ? 0 : before[at + c];
      }
    }
  }
  return shown;
}

GifShape DisposalAnimation() {
  GifShape shape;
  shape.width = 24;
  shape.height = 16;
  shape.loops = 3;
  shape.colours = {200, 30, 30, 30, 200, 30, 30, 30, 200, 250, 250, 250};
  // Index (x + 2y) % modulus gives slanted stripes. The modulus must not exceed the entries of the
  // table the frame uses: 4 global ones, or the 8 local ones of `restored`.
  const auto frame = [](int left, int top, int width, int height, int modulus) {
    GifFrameShape f;
    f.left = left;
    f.top = top;
    f.width = width;
    f.height = height;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) f.indices.push_back(static_cast<uint8_t>((x + 2 * y) % modulus));
    }
    return f;
  };
  GifFrameShape first = frame(0, 0, 24, 16, 4);
  first.transparent = 2;
  first.disposal = 1;
  first.delay = 10;
  GifFrameShape cleared = frame(4, 2, 10, 8, 4);
  cleared.transparent = 3;
  cleared.disposal = 2;
  cleared.delay = 20;
  // Covers columns 8 to 19 and rows 6 to 13, overlapping the area `cleared` leaves transparent, so
  // putting back the screen must bring back those holes too.
  GifFrameShape restored = frame(8, 6, 12, 8, 8);
  restored.interlaced = true;
  restored.localColours = {0, 0, 0, 90, 90, 90, 160, 100, 20, 20, 160, 100,
                           100, 20, 160, 255, 255, 0, 0, 255, 255, 255, 0, 255};
  restored.transparent = 0;
  restored.disposal = 3;
  restored.delay = 30;
  // Runs to column 27 and row 19 on a 24 x 16 screen, so only its first 6 columns and 6 rows show.
  GifFrameShape outside = frame(18, 10, 10, 10, 3);
  outside.delay = 40;
  GifFrameShape last = frame(2, 2, 4, 4, 2);
  shape.frames = {first, cleared, restored, outside, last};
  return shape;
}
