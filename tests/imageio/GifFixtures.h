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
};

struct GifShape {
  int width = 1;
  int height = 1;
  Bytes colours;  // RGB triples of the global colour table (a power of 2), empty for none
  std::vector<GifFrameShape> frames;
  std::vector<std::string> comments;  // before the first frame
};
Bytes MakeGif(const GifShape& shape);

// Display row of the `line`-th line an interlaced frame of `height` sends:
// passes from rows 0, 4, 2 and 1, every 8th, 8th, 4th and 2nd row.
int InterlacedRow(int line, int height);
