// What libvelbrook exports: the declarations of its public headers and
// nothing else. The shared library is compiled with every other symbol
// hidden, so the engine's own classes are no part of its binary interface.
#pragma once

#if defined(__GNUC__)
#define VELBROOK_API __attribute__((visibility("default")))
#else
#define VELBROOK_API
#endif
