// The Exif and XMP work around a resize, through Exiv2: reading the
// orientation an image is to be shown in, and updating both blocks for the
// output (orientation 1 once the pixels are turned upright, the pixel
// dimensions of the new size). A block Exiv2 cannot read is carried as it
// was when nothing in it has to change, and left out otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"

namespace velbrook::imageio {

// 1 to 8 from the Exif block (Image::exif, "Exif\0\0" and all), else from
// the XMP packet's tiff:Orientation, else the TIFF tag; 1 when none says.
int DisplayOrientation(const ImageInfo& image);

// False when the Exif block has an Orientation tag without a value (a
// count of 0): damaged, for the reader to refuse. True for a block without
// the tag and for one Exiv2 cannot read (carried as it is).
bool OrientationReadable(const std::vector<uint8_t>& exif);

// The Exif block with its orientation set to 1 and its thumbnail (IFD1)
// removed when `upright` (the pixels were turned), and its pixel
// dimensions, where it has them, set to the new size. Empty in, empty out.
std::vector<uint8_t> ExifForOutput(const std::vector<uint8_t>& exif,
                                   int32_t width, int32_t height, bool upright);

// The same for an XMP packet.
std::string XmpForOutput(const std::string& xmp, int32_t width, int32_t height,
                         bool upright);

// The Exif data of a TIFF file (its first directory's descriptive tags and
// its Exif and GPS directories) as an Exif block; empty when it has none or
// Exiv2 cannot read it.
std::vector<uint8_t> ExifOfTiff(const uint8_t* tiff, size_t size);
// The same for the TIFF file at `path`, read where it lies.
std::vector<uint8_t> ExifOfTiffFile(const std::string& path);

// A TIFF file with the Exif block's tags added (Exiv2 rewrites the
// directories; the pixel data stays as it was). `tiff` unchanged when the
// block is empty; throws ImageError naming `name` when Exiv2 fails.
std::vector<uint8_t> TiffWithExif(const std::vector<uint8_t>& tiff,
                                  const std::vector<uint8_t>& exif,
                                  const std::string& name);

// The IPTC-IIM data among Photoshop's image resources (a JPEG's APP13 after
// its "Photoshop 3.0" header); empty when there is none.
std::vector<uint8_t> IptcOfPhotoshop(const uint8_t* resources, size_t size);
// IPTC-IIM data as Photoshop's image resource block that holds it.
std::vector<uint8_t> PhotoshopIptc(const std::vector<uint8_t>& iptc);

// The "Exif\0\0" header of an Exif block as JPEG's APP1 carries it; PNG,
// WebP and TIFF hold the data without it.
std::vector<uint8_t> WithExifHeader(const uint8_t* data, size_t size);
// The data after the header, or the whole block when it has none.
std::vector<uint8_t> WithoutExifHeader(const std::vector<uint8_t>& exif);

}  // namespace velbrook::imageio
