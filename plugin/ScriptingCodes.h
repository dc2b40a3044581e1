// The scripting vocabulary of the module's event: command and answer keys,
// enumeration types and values, the answer's status codes and the version
// text. Shared by the command reader and by hosts that build commands.
#pragma once

#include "HostInterface.h"
#include "KernelChoice.h"

// Keys.
constexpr OSType kKeyAction = FourCC("Act ");     // enumerated, "TAct"
constexpr OSType kKeySharpness = FourCC("Ksrp");  // enumerated, "TShr"
constexpr OSType kKeyResult = FourCC("Rslt");     // enumerated, "TRsl"
constexpr OSType kKeyVersion = FourCC("KVrs");    // string

// Enumeration types, and the type handed in to every enumerated read.
constexpr OSType kTypeAction = FourCC("TAct");
constexpr OSType kTypeSharpness = FourCC("TShr");
constexpr OSType kTypeResult = FourCC("TRsl");
constexpr OSType kTypeNull = FourCC("null");

// Actions.
constexpr OSType kActionFirstStep = FourCC("Stp1");
constexpr OSType kActionSecondStep = FourCC("Stp2");
constexpr OSType kActionClear = FourCC("Clr ");
constexpr OSType kActionGetVersion = FourCC("GVrs");

// Sharpness levels, those of the kernel choice; normal is the one a command
// without "Ksrp" gets.
constexpr OSType kSharpnessSmoother = velbrook::SharpnessSmoother;
constexpr OSType kSharpnessNormal = velbrook::SharpnessNormal;
constexpr OSType kSharpnessSharper = velbrook::SharpnessSharper;

// Status of the answer: whether the command named a known action.
constexpr OSType kStatusOK = FourCC("OK  ");
constexpr OSType kStatusNoCommand = FourCC("NoCd");
constexpr OSType kStatusUnknown = FourCC("Unkn");

// Acquisition failure when the host offers no basic suite.
constexpr OSType kErrorNoBasicSuite = FourCC("Parm");

constexpr char kVersionText[] = "2.01";
