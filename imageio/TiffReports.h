// What libtiff reports, by the module its error handler names (the
// library's step or codec that failed), in our own words: the detail of
// the line the user sees. libtiff's own text is never shown.
#pragma once

#include <string>

namespace velbrook::imageio {

// The detail for the module that reported the first error in reading a
// damaged file.
const char* TiffDamageDetail(const std::string& module);

}  // namespace velbrook::imageio
