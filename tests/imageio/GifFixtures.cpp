// The GIF fixture writer, through giflib's EGif interface.
#include "GifFixtures.h"

#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>

namespace {

// giflib's output callback: UserData is the buffer MakeGif gave to EGifOpen, and returning the
// full length tells giflib that nothing was left unwritten.
int Append(GifFileType* gif, const GifByteType* data, int length) {
  Bytes* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

[[noreturn]] void FixtureFailed(const char* what) {
  std::fprintf(stderr, "fixture: giflib refused %s\n", what);
  std::abort();
}

// Null stands for no table. Otherwise three bytes make one colour, so 48 bytes give 16 entries;
// giflib copies them, and the caller frees the map.
ColorMapObject* ColourMap(const Bytes& rgb) {
  if (rgb.empty()) return nullptr;
  const int count = static_cast<int>(rgb.size() / 3);
  std::vector<GifColorType> colours;
  for (size_t i = 0; i < rgb.size(); i += 3) colours.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
  return GifMakeMapObject(count, colours.data());
}

void PutFrame(GifFileType* gif, const GifFrameShape& frame) {
  if (frame.transparent >= 0) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.TransparentColor = frame.transparent;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    // A graphic control applies to the image that follows it, so it has to go out before the
    // descriptor.
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_ERROR) {
      FixtureFailed("the graphic control");
    }
  }
  ColorMapObject* local = ColourMap(frame.localColours);
  if (EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced, local) ==
      GIF_ERROR) {
    FixtureFailed("the image descriptor");
  }
  // The descriptor call took its own copy of the table; freeing null is allowed.
  GifFreeMapObject(local);
  for (int line = 0; line < frame.height; ++line) {
    // EGifPutLine sends lines in the order it gets them, so interlacing means picking the source
    // row here.
    const int row = frame.interlaced ? InterlacedRow(line, frame.height) : line;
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
  return -1;
}

Bytes MakeGif(const GifShape& shape) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, Append, &error);
  if (gif == nullptr) FixtureFailed("to open");
  // Chooses GIF89a, which comments and graphic controls need; the header goes out with the screen
  // descriptor, so this comes first.
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = ColourMap(shape.colours);
  if (EGifPutScreenDesc(gif, shape.width, shape.height, 8, 0, global) == GIF_ERROR) {
    FixtureFailed("the screen descriptor");
  }
  GifFreeMapObject(global);
  for (const std::string& comment : shape.comments) {
    if (EGifPutComment(gif, comment.c_str()) == GIF_ERROR) FixtureFailed("a comment");
  }
  for (const GifFrameShape& frame : shape.frames) PutFrame(gif, frame);
  // Closing writes the trailer and frees gif, so out is complete only after it.
  if (EGifCloseFile(gif, &error) == GIF_ERROR) FixtureFailed("to close");
  return out;
}
