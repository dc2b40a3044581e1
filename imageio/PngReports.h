// What libpng reports, by the words of its error message, in our own words:
// the detail of the line the user sees. libpng's own text is never shown.
#pragma once

namespace velbrook::imageio {

// The detail for the message that ended the reading of a damaged file.
const char* PngDamageDetail(const char* message);

// Whether the message says an allocation failed: the machine's problem,
// not the file's.
bool PngOutOfMemory(const char* message);

}  // namespace velbrook::imageio
