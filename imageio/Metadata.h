// What an image file says about its pixels besides the ICC profile and the
// Exif block (which Image holds as they were): XMP, IPTC, comments, other
// PNG text, and the resolution. Each reader fills what its format has; each
// writer writes what its format has a place for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velbrook::imageio {

enum class ResolutionUnit { kNone, kInch, kCentimetre };

// Pixels per unit; with kNone only the ratio of x to y means anything.
struct Resolution {
  double x = 0;
  double y = 0;
  ResolutionUnit unit = ResolutionUnit::kNone;
  bool Known() const { return x > 0 && y > 0; }
};

struct TextEntry {
  std::string keyword;
  std::string text;
  bool utf8 = false;  // international (iTXt) rather than Latin-1 text
};

struct Metadata {
  std::string xmp;                    // the XMP packet, empty when none
  std::vector<uint8_t> iptc;          // IPTC-IIM datasets, empty when none
  std::vector<std::string> comments;  // JPEG COM, PNG "Comment" text
  std::vector<TextEntry> text;        // PNG text under other keywords
  Resolution resolution;
  int orientation = 0;  // a TIFF file's own orientation tag; 0 when none
};

}  // namespace velbrook::imageio
