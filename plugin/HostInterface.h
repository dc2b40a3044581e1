// The host's filter plug-in interface, as far as this module uses it.
//
// This header stands in for the host application's own SDK, which we do not
// ship or copy: it declares, under the host's published names, only the
// records, callbacks, selectors and codes that the module relies on. The
// module reaches the host through these names alone, and our own host
// (host/) implements the other side of them, so the module can be built and
// tested anywhere. Field order and the inner working are ours to choose.
#pragma once

#include <cstdint>

extern "C" {

// ---- Basic types -----------------------------------------------------------

typedef int16_t OSErr;        // 0 for success
typedef uint32_t OSType;      // four characters, the first in the top byte
typedef unsigned char Boolean;
typedef int32_t Fixed;        // 16 integer bits, 16 fraction bits
typedef int32_t SPErr;        // result of the basic suite, 0 for success
typedef char* Ptr;

typedef struct HandleRecord* Handle;          // host-kept memory, opaque
typedef struct BufferRecord* BufferID;        // host buffer, opaque

struct Rect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

// ---- Error codes and selectors ----------------------------------------------

enum : OSErr {
  noErr = 0,
  memFullErr = -108,
  userCanceledErr = -128,
  filterBadParameters = -30100,
};

enum : SPErr { kSPNoError = 0 };

enum : int16_t {
  filterSelectorAbout = 0,
  filterSelectorParameters = 1,
  filterSelectorPrepare = 2,
  filterSelectorStart = 3,
  filterSelectorContinue = 4,
  filterSelectorFinish = 5,
};

// ---- Callbacks ----------------------------------------------------------------

typedef OSErr (*AdvanceStateProc)(void);
typedef Boolean (*TestAbortProc)(void);
typedef void (*ProgressProc)(int32_t done, int32_t total);

typedef Handle (*NewPIHandleProc)(int32_t size);
typedef void (*DisposePIHandleProc)(Handle h);
typedef Ptr (*LockPIHandleProc)(Handle h, Boolean moveHigh);
typedef void (*UnlockPIHandleProc)(Handle h);

struct HandleProcs {
  NewPIHandleProc newProc;
  DisposePIHandleProc disposeProc;
  LockPIHandleProc lockProc;
  UnlockPIHandleProc unlockProc;
};

typedef OSErr (*AllocateBufferProc)(int32_t size, BufferID* bufferID);
typedef Ptr (*LockBufferProc)(BufferID bufferID, Boolean moveHigh);
typedef void (*UnlockBufferProc)(BufferID bufferID);
typedef void (*FreeBufferProc)(BufferID bufferID);

struct BufferProcs {
  AllocateBufferProc allocateProc;
  LockBufferProc lockProc;
  UnlockBufferProc unlockProc;
  FreeBufferProc freeProc;
};

// ---- Suites -------------------------------------------------------------------

struct SPBasicSuite {
  SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
  SPErr (*ReleaseSuite)(const char* name, int32_t version);
};

typedef struct ActionDescriptorRecord* PIActionDescriptor;  // opaque
typedef Handle PIDescriptorHandle;
typedef uint32_t DescriptorKeyID;
typedef uint32_t DescriptorEnumTypeID;
typedef uint32_t DescriptorEnumID;

// Name and version under which the host offers the action-descriptor suite.
#define kPSActionDescriptorSuite "df135115-c769-11d0-8079-00c04fd7ec47"
enum : int32_t { kPSActionDescriptorSuiteVersion = 3 };

struct PSActionDescriptorProcs {
  OSErr (*Make)(PIActionDescriptor* descriptor);
  OSErr (*Free)(PIActionDescriptor descriptor);
  OSErr (*HandleToDescriptor)(PIDescriptorHandle handle,
                              PIActionDescriptor* descriptor);
  OSErr (*AsHandle)(PIActionDescriptor descriptor, PIDescriptorHandle* handle);
  OSErr (*HasKey)(PIActionDescriptor descriptor, DescriptorKeyID key,
                  Boolean* hasKey);
  OSErr (*GetEnumerated)(PIActionDescriptor descriptor, DescriptorKeyID key,
                         DescriptorEnumTypeID* type, DescriptorEnumID* value);
  OSErr (*PutEnumerated)(PIActionDescriptor descriptor, DescriptorKeyID key,
                         DescriptorEnumTypeID type, DescriptorEnumID value);
  OSErr (*PutString)(PIActionDescriptor descriptor, DescriptorKeyID key,
                     const char* cstr);
};

struct PIDescriptorParameters {
  PIDescriptorHandle descriptor;  // the command in, the answer out
};

// ---- Parameter blocks ---------------------------------------------------------

struct AboutRecord {
  SPBasicSuite* sSPBasic;
};

struct FilterRecord {
  // Kept by the host between invocations.
  Handle parameters;

  // Memory the module asks the host to set aside (answered in prepare).
  int32_t bufferSpace;
  int32_t maxSpace;

  Rect filterRect;

  // Input request and delivery.
  Boolean wantsAbsolute;
  Fixed inputRate;
  Rect inRect;
  int16_t inLoPlane;
  int16_t inHiPlane;
  void* inData;

  // Output request and delivery.
  Rect outRect;
  int16_t outLoPlane;
  int16_t outHiPlane;
  void* outData;
  int32_t outRowBytes;

  AdvanceStateProc advanceState;
  TestAbortProc abortProc;
  ProgressProc progressProc;

  HandleProcs* handleProcs;
  BufferProcs* bufferProcs;
  PIDescriptorParameters* descriptorParameters;
  SPBasicSuite* sSPBasic;
};

// The module's only export. Plain C name, so the host finds it by name.
typedef void (*PluginMainProc)(int16_t selector, void* filterRecord,
                               intptr_t* data, int16_t* result);

}  // extern "C"

// Four-character codes, first character in the most significant byte.
constexpr OSType FourCC(const char (&code)[5]) {
  return (static_cast<OSType>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<OSType>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<OSType>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<OSType>(static_cast<unsigned char>(code[3]));
}
static_assert(FourCC("OK  ") == 0x4F4B2020, "first character in the top byte");
