// A module whose entry only answers: start puts 1234 into the result slot.
#include "HostInterface.h"

extern "C" __attribute__((visibility("default"))) void PluginMain(
    int16_t selector, void*, intptr_t*, int16_t* result) {
  if (selector == filterSelectorStart) *result = 1234;
}
