// GIF: files written by giflib's encoder (GifFixtures), the composed first
// frame worked out here from the format's definition: placed at its offset
// on the screen, clipped, its transparent index and the rest of the screen
// transparent, interlaced lines in their rows, a local colour table before
// the global one; later frames counted; damaged and hostile files refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GifFixtures.h"
#include "GifFormat.h"
#include "ImageFile.h"
#include "Messages.h"

using namespace velbrook::imageio;

namespace {

// A 16-entry colour table, or a gray one.
Bytes Colours(uint8_t seed, bool gray = false) {
  Bytes rgb;
  for (int i = 0; i < 16; ++i) {
    const auto level = static_cast<uint8_t>(i * 16 + seed);
    rgb.insert(rgb.end(), {level, gray ? level : static_cast<uint8_t>(255 - level),
                           gray ? level : static_cast<uint8_t>(i * 7)});
  }
  return rgb;
}

GifFrameShape Frame(int left, int top, int width, int height, int seed = 0) {
  GifFrameShape frame;
  frame.left = left;
  frame.top = top;
  frame.width = width;
  frame.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) frame.indices.push_back(static_cast<uint8_t>((x * 3 + y * 5 + seed) % 16));
  }
  return frame;
}

// What the screen shows after `frame` from `colours`: RGBA, transparent
// where the frame is not or where it has its transparent index.
Bytes Composed(int width, int height, const GifFrameShape& frame, const Bytes& colours) {
  Bytes rgba(static_cast<size_t>(width * height * 4), 0);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const int index = frame.indices[static_cast<size_t>(y * frame.width + x)];
      const int sx = frame.left + x;
      const int sy = frame.top + y;
      if (index == frame.transparent || sx >= width || sy >= height) continue;
      uint8_t* pixel = &rgba[static_cast<size_t>((sy * width + sx) * 4)];
      std::copy(&colours[static_cast<size_t>(index * 3)], &colours[static_cast<size_t>(index * 3 + 3)], pixel);
      pixel[3] = 255;
    }
  }
  return rgba;
}

// RGBA of an opaque image down to its first `channels`: RGB, or gray (R).
Bytes Opaque(const Bytes& rgba, int channels) {
  Bytes out;
  for (size_t i = 0; i < rgba.size(); i += 4) out.insert(out.end(), &rgba[i], &rgba[i] + channels);
  return out;
}

TEST(GifFormat, TheFirstFrameIsComposedOnItsScreenAsDefined) {
  const Bytes global = Colours(3);
  const Bytes local = Colours(9);
  GifShape full{12, 11, global, {Frame(0, 0, 12, 11)}, {}};
  GifShape interlaced = full;
  interlaced.frames[0].interlaced = true;
  GifShape gray{12, 11, Colours(1, true), {Frame(0, 0, 12, 11)}, {}};
  GifShape placed{12, 11, global, {Frame(3, 2, 5, 4)}, {}};
  GifShape transparent = full;
  transparent.frames[0].transparent = 7;
  GifShape ownTable = full;
  ownTable.frames[0].localColours = local;
  // giflib writes no frame beyond its screen: the screen is made smaller
  // after (the logical screen's width and height at 6, little-endian).
  GifShape clipped{15, 14, global, {Frame(9, 8, 6, 6)}, {}};
  GifShape noGlobal = ownTable;
  noGlobal.colours.clear();
  const struct {
    const char* name;
    GifShape shape;
    const Bytes& colours;
    int channels;
  } cases[] = {
      {"whole screen", full, global, 3},
      {"interlaced", interlaced, global, 3},
      {"gray table", gray, gray.colours, 1},
      {"placed at an offset", placed, global, 4},
      {"transparent index", transparent, global, 4},
      {"local colour table", ownTable, local, 3},
      {"only a local colour table", noGlobal, local, 3},
      {"running past the screen", clipped, global, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = MakeGif(c.shape);
    file[6] = 12;
    file[8] = 11;
    const Image image = DecodeGif(file, "in.gif");
    EXPECT_EQ(image.width, 12);
    EXPECT_EQ(image.height, 11);
    ASSERT_EQ(image.channels, c.channels);
    const Bytes composed = Composed(12, 11, c.shape.frames[0], c.colours);
    EXPECT_EQ(image.pixels, c.channels == 4 ? composed : Opaque(composed, c.channels));
    EXPECT_EQ(image.pages, 1);
  }
}

TEST(GifFormat, LaterFramesAreCountedAndCommentsRead) {
  GifShape animation{10, 8, Colours(0), {Frame(0, 0, 10, 8)}, {"made by a test", "twice"}};
  for (int i = 1; i < 40; ++i) {
    GifFrameShape frame = Frame(i % 5, i % 3, 4, 4, i);
    if (i % 2 == 0) frame.localColours = Colours(static_cast<uint8_t>(i));
    if (i == 5) frame.localColours.assign(256 * 3, 0x33);  // the largest table, 768 bytes
    frame.interlaced = i % 3 == 0;
    frame.transparent = i % 16;
    animation.frames.push_back(frame);
  }
  const Image image = DecodeGif(MakeGif(animation), "in.gif");
  EXPECT_EQ(image.pages, 40);
  EXPECT_EQ(image.pixels, Opaque(Composed(10, 8, animation.frames[0], animation.colours), 3));
  EXPECT_EQ(image.metadata.comments, (std::vector<std::string>{"made by a test", "twice"}));
  EXPECT_EQ(FormatFromContents(MakeGif(animation)), ImageFormat::kGif);
}

std::vector<std::string> gWarnings;
void Keep(const std::string& line) { gWarnings.push_back(line); }

TEST(GifFormat, DamageAfterTheFirstFrameIsAWarning) {
  GifShape two{10, 8, Colours(0), {Frame(0, 0, 10, 8), Frame(0, 0, 10, 8, 1)}, {}};
  Bytes file = MakeGif(two);
  file.resize(file.size() - 20);
  gWarnings.clear();
  SetWarningSink(Keep);
  const Image image = DecodeGif(file, "in.gif");
  SetWarningSink(nullptr);
  EXPECT_EQ(image.pixels, Opaque(Composed(10, 8, two.frames[0], two.colours), 3));
  ASSERT_EQ(gWarnings.size(), 1u);
  EXPECT_EQ(gWarnings[0], "in.gif: the GIF file is damaged after its first frame, which is read");
}

TEST(GifFormat, DamagedAndHostileFilesAreRefusedWithTheirKind) {
  const Bytes whole = MakeGif({40, 30, Colours(0), {Frame(0, 0, 40, 30)}, {}});
  // giflib writes no frame without a colour table: the global one (16
  // entries after the 13 bytes of header and screen) is taken out after,
  // with its flag.
  Bytes uncoloured = MakeGif({4, 4, Colours(0), {Frame(0, 0, 4, 4)}, {}});
  uncoloured.erase(uncoloured.begin() + 13, uncoloured.begin() + 13 + 48);
  uncoloured[10] &= 0x7F;
  const struct {
    const char* name;
    Bytes file;
    ImageProblem kind;
    const char* says;
  } cases[] = {
      {"cut in its first frame", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)),
       ImageProblem::kDamaged, "truncated image data"},
      {"cut in its header", Bytes(whole.begin(), whole.begin() + 10), ImageProblem::kDamaged, "header"},
      {"no frame", Bytes(whole.begin(), whole.begin() + 13 + 48), ImageProblem::kDamaged, "before its first frame"},
      {"30000 x 30000 screen, a 1 x 1 frame", MakeGif({30000, 30000, Colours(0), {Frame(0, 0, 1, 1)}, {}}),
       ImageProblem::kDamaged, "refused as a bomb"},
      {"no colour table", uncoloured, ImageProblem::kDamaged,
       "without a colour table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      DecodeGif(c.file, "in.gif");
      ADD_FAILURE() << "read";
    } catch (const ImageError& error) {
      EXPECT_EQ(error.problem, c.kind) << error.what();
      EXPECT_EQ(std::string(error.what()).rfind("in.gif: ", 0), 0u) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
  }
}

}  // namespace
