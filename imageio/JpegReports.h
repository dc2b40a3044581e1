// What libjpeg reports, by its message code, in our own words: the detail
// of the line the user sees. libjpeg's own text is never shown.
#pragma once

namespace velbrook::imageio {

// The detail for the code that ended the decoding of a damaged file.
const char* JpegDamageDetail(int code);

// The detail for a code that says a valid JPEG is of a kind this libjpeg
// does not decode (lossless, arithmetic coding left out, ...), or nullptr
// when `code` says no such thing.
const char* JpegUnsupportedDetail(int code);

}  // namespace velbrook::imageio
