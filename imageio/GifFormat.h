// GIF files read through giflib, from the byte source as it goes: the
// first frame composed on the logical screen as the format defines it (at
// its offset, clipped to the screen, its transparent index left
// transparent, interlaced rows in their places), the screen's other pixels
// transparent, as browsers show them. The frames after the first are
// counted without being decoded (the note on further images says how many);
// comments are read. An image with no transparent pixel is RGB, a gray
// colour table gives gray. Every frame: GifAnimation.h; writing:
// GifWriter.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "Image.h"
#include "ImageSize.h"
#include "RowSource.h"

namespace velbrook::imageio {

// "GIF87a" or "GIF89a".
bool LooksLikeGif(const std::vector<uint8_t>& bytes);

// Reads the file to its end (the first frame decoded, the others skipped)
// and gives the composed frame as rows. The screen's size is checked
// against `check` before any pixel memory is taken. Throws ImageError
// naming the input: kDamaged for a truncated or malformed file, a first
// frame that paints far fewer pixels than the screen it claims (a bomb);
// a file damaged after its first frame is read with a warning.
std::unique_ptr<RowSource> OpenGifSource(ByteSource& input, const SizeCheck& check = {});

// The same in memory.
Image DecodeGif(const std::vector<uint8_t>& bytes, const std::string& name,
                const SizeCheck& check = {});

}  // namespace velbrook::imageio
