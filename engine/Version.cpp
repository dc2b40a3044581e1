/*
 * Hands callers the engine's version text, fixed when it is compiled.
 */
#include "velbrook/Version.h"

namespace velbrook {

const char* Version() { return VELBROOK_VERSION; }

}  // namespace velbrook
