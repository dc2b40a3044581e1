// What the module makes of an image, computed with the engine directly, for
// the tests that compare `velbrook resize`'s output with it.
#pragma once

#include "Image.h"

// The RGB reduction to 50 % (sides rounded up) at normal sharpness, which
// renders with base radius 4 and Kaiser beta 10; the description is the
// source's with the new size.
velbrook::imageio::Image HalfSize(const velbrook::imageio::Image& source);
