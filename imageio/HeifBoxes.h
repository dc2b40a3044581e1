// What libheif 1.15 does not tell of a HEIF file: whether its primary image
// is coded without chroma (monochrome), read from the file's own boxes.
// The item properties of its meta box: the primary item (pitm), the
// properties associated with it (ipma into ipco), and for a grid its first
// tile (iref "dimg"); then the coding configuration, an AV1 one (av1C) with
// its mono_chrome flag or an HEVC one (hvcC) with chroma_format_idc 0.
// Not for anything libheif reads itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace velbrook::imageio {

// Reads `size` bytes of the file at `at` into `out`; false when they are
// not all there.
using ReadFileBytes = std::function<bool(uint64_t at, void* out, size_t size)>;

// True when the boxes say the primary image is monochrome; false when they
// say otherwise or cannot tell (libheif has read them, and refused what it
// cannot take).
bool PrimaryIsMonochrome(const ReadFileBytes& read);

}  // namespace velbrook::imageio
