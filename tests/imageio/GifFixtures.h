// GIF files written by giflib's encoder from frames described here, so the
// fixtures share nothing with the reader under test. An interlaced frame's
// lines are handed to giflib in the order the format sends them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct GifFrameShape {
  int left = 0;
  int top = 0;
  int width = 1;
  int height = 1;
  bool interlaced = false;
  Bytes indices;       // width x height, rows top to bottom
  Bytes localColours;  // RGB triples of a local colour table (256 entries or fewer, a power of 2)
  int transparent = -1;  // the graphic control's transparent index, -1 for none
  int disposal = 0;      // the graphic control's disposal method, 0 to 3
  int delay = 0;         // ... and delay, in hundredths of a second
};

struct GifShape {
  int width = 1;
  int height = 1;
  Bytes colours;  // RGB triples of the global colour table (a power of 2), empty for none
  std::vector<GifFrameShape> frames;
  std::vector<std::string> comments;  // before the first frame
  int loops = -1;  // a NETSCAPE2.0 loop count before the first frame, -1 for none
};
Bytes MakeGif(const GifShape& shape);

// Display row of the `line`-th line an interlaced frame of `height` sends:
// passes from rows 0, 4, 2 and 1, every 8th, 8th, 4th and 2nd row.
int InterlacedRow(int line, int height);

// What each frame of `shape` shows, RGBA on its screen, as the format
// defines it: the screen starts transparent; a frame paints its pixels
// (its local colours, else the global ones) but its transparent index,
// clipped to the screen; then, before the next frame, disposal 2 clears
// its rectangle to transparent and disposal 3 puts back what was there.
std::vector<Bytes> ComposedFrames(const GifShape& shape);

// An animation of five frames on a 24 x 16 screen that uses every part of
// the composition: transparency on the first frame, disposal 1, 2, 3 and 0,
// an interlaced frame with a local colour table, a frame partly outside
// the screen, delays of 10 to 40 hundredths and a loop count of 3.
GifShape DisposalAnimation();
