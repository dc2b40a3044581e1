// Definitions of the module globals (see ModuleGlobals.h).
#include "ModuleGlobals.h"

FilterRecord* gFilterRecord = nullptr;
int16_t* gResult = nullptr;
ParametersField gParameters;
SPBasicSuite* gBasicSuite = nullptr;
