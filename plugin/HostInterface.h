// The host's filter plug-in interface, as far as this module uses it.
//
// This header stands in for the host application's own SDK, which we do not
// ship or copy: it declares, under the host's published names, the records,
// callbacks, selectors and codes that the module relies on, laid out as the
// host lays them out on 64-bit Windows. The module reads each field at a
// byte offset and calls each suite routine by its position in a table, so
// the layout is as much a part of the interface as the names: every offset
// and size is checked below, at compile time, on every compiler that builds
// the module. Our own host (host/) implements the other side of the same
// declarations, so the module can be built and tested anywhere.
//
// Fields and routines the module never uses are declared so that the ones
// it does use land where the host keeps them; their types are only as
// precise as the module needs.
#pragma once

#include <cstddef>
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

struct Point {
  int16_t v;
  int16_t h;
};

struct Rect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

struct RGBColor {
  uint16_t red;
  uint16_t green;
  uint16_t blue;
};

typedef unsigned char FilterColor[4];

// A routine of a host table that the module never calls: only its place in
// the table matters.
typedef void (*UnusedHostProc)(void);

// ---- Error codes and selectors ----------------------------------------------

enum : OSErr {
  noErr = 0,
  memFullErr = -108,
  userCanceledErr = -128,
  filterBadParameters = -30100,
  errPlugInHostInsufficient = -30900,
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
typedef int32_t (*GetPIHandleSizeProc)(Handle h);
typedef OSErr (*SetPIHandleSizeProc)(Handle h, int32_t newSize);
typedef Ptr (*LockPIHandleProc)(Handle h, Boolean moveHigh);
typedef void (*UnlockPIHandleProc)(Handle h);

// Natural alignment; the version and count words tell the plug-in which of
// the routines that follow the host fills in.
struct HandleProcs {
  int16_t handleProcsVersion;
  int16_t numHandleProcs;
  NewPIHandleProc newProc;
  DisposePIHandleProc disposeProc;
  GetPIHandleSizeProc getSizeProc;
  SetPIHandleSizeProc setSizeProc;
  LockPIHandleProc lockProc;
  UnlockPIHandleProc unlockProc;
  UnusedHostProc recoverSpaceProc;
  UnusedHostProc disposeRegularHandleProc;
};

typedef OSErr (*AllocateBufferProc)(int32_t size, BufferID* bufferID);
typedef Ptr (*LockBufferProc)(BufferID bufferID, Boolean moveHigh);
typedef void (*UnlockBufferProc)(BufferID bufferID);
typedef void (*FreeBufferProc)(BufferID bufferID);
typedef int32_t (*BufferSpaceProc)(void);

struct BufferProcs {
  int16_t bufferProcsVersion;
  int16_t numBufferProcs;
  AllocateBufferProc allocateProc;
  LockBufferProc lockProc;
  UnlockBufferProc unlockProc;
  FreeBufferProc freeProc;
  BufferSpaceProc spaceProc;
};

// ---- Suites -------------------------------------------------------------------

struct SPBasicSuite {
  SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
  SPErr (*ReleaseSuite)(const char* name, int32_t version);
  UnusedHostProc IsEqual;
  UnusedHostProc AllocateBlock;
  UnusedHostProc FreeBlock;
  UnusedHostProc ReallocateBlock;
  UnusedHostProc Undefined;
};

typedef struct ActionDescriptorRecord* PIActionDescriptor;  // opaque
typedef Handle PIDescriptorHandle;
typedef uint32_t DescriptorKeyID;
typedef uint32_t DescriptorEnumTypeID;
typedef uint32_t DescriptorEnumID;

// Name and version under which the host offers the action-descriptor suite.
#define kPSActionDescriptorSuite "df135115-c769-11d0-8079-00c04fd7ec47"
enum : int32_t { kPSActionDescriptorSuiteVersion = 3 };

typedef OSErr (*PIActionDescriptorMakeProc)(PIActionDescriptor* descriptor);
typedef OSErr (*PIActionDescriptorFreeProc)(PIActionDescriptor descriptor);
typedef OSErr (*PIActionDescriptorHasKeyProc)(PIActionDescriptor descriptor,
                                              DescriptorKeyID key,
                                              Boolean* hasKey);
typedef OSErr (*PIActionDescriptorPutStringProc)(PIActionDescriptor descriptor,
                                                 DescriptorKeyID key,
                                                 const char* cstr);
typedef OSErr (*PIActionDescriptorPutEnumeratedProc)(
    PIActionDescriptor descriptor, DescriptorKeyID key,
    DescriptorEnumTypeID type, DescriptorEnumID value);
typedef OSErr (*PIActionDescriptorGetEnumeratedProc)(
    PIActionDescriptor descriptor, DescriptorKeyID key,
    DescriptorEnumTypeID* type, DescriptorEnumID* value);
typedef OSErr (*PIActionDescriptorAsHandleProc)(PIActionDescriptor descriptor,
                                                PIDescriptorHandle* handle);
typedef OSErr (*PIActionDescriptorHandleToDescriptorProc)(
    PIDescriptorHandle handle, PIActionDescriptor* descriptor);

// A routine of the suite that the module never calls; every routine of the
// suite answers a 16-bit code.
typedef OSErr (*UnusedDescriptorProc)(void);

// The suite's table: 46 routines in the host's order, of which the module
// calls eight (Make, Free, HasKey, PutString, PutEnumerated, GetEnumerated,
// AsHandle, HandleToDescriptor). Newer versions only append.
struct PSActionDescriptorProcs {
  PIActionDescriptorMakeProc Make;                            // 0
  PIActionDescriptorFreeProc Free;                            // 1
  UnusedDescriptorProc GetType;                               // 2
  UnusedDescriptorProc GetKey;                                // 3
  PIActionDescriptorHasKeyProc HasKey;                        // 4
  UnusedDescriptorProc GetCount;                              // 5
  UnusedDescriptorProc IsEqual;                               // 6
  UnusedDescriptorProc Erase;                                 // 7
  UnusedDescriptorProc Clear;                                 // 8
  UnusedDescriptorProc PutInteger;                            // 9
  UnusedDescriptorProc PutFloat;                              // 10
  UnusedDescriptorProc PutUnitFloat;                          // 11
  PIActionDescriptorPutStringProc PutString;                  // 12
  UnusedDescriptorProc PutBoolean;                            // 13
  UnusedDescriptorProc PutList;                               // 14
  UnusedDescriptorProc PutObject;                             // 15
  UnusedDescriptorProc PutGlobalObject;                       // 16
  PIActionDescriptorPutEnumeratedProc PutEnumerated;          // 17
  UnusedDescriptorProc PutReference;                          // 18
  UnusedDescriptorProc PutClass;                              // 19
  UnusedDescriptorProc PutGlobalClass;                        // 20
  UnusedDescriptorProc PutAlias;                              // 21
  UnusedDescriptorProc GetInteger;                            // 22
  UnusedDescriptorProc GetFloat;                              // 23
  UnusedDescriptorProc GetUnitFloat;                          // 24
  UnusedDescriptorProc GetStringLength;                       // 25
  UnusedDescriptorProc GetString;                             // 26
  UnusedDescriptorProc GetBoolean;                            // 27
  UnusedDescriptorProc GetList;                               // 28
  UnusedDescriptorProc GetObject;                             // 29
  UnusedDescriptorProc GetGlobalObject;                       // 30
  PIActionDescriptorGetEnumeratedProc GetEnumerated;          // 31
  UnusedDescriptorProc GetReference;                          // 32
  UnusedDescriptorProc GetClass;                              // 33
  UnusedDescriptorProc GetGlobalClass;                        // 34
  UnusedDescriptorProc GetAlias;                              // 35
  UnusedDescriptorProc HasKeys;                               // 36
  UnusedDescriptorProc PutIntegers;                           // 37
  UnusedDescriptorProc GetIntegers;                           // 38
  PIActionDescriptorAsHandleProc AsHandle;                    // 39
  PIActionDescriptorHandleToDescriptorProc HandleToDescriptor;// 40
  UnusedDescriptorProc PutZString;                            // 41
  UnusedDescriptorProc GetZString;                            // 42
  UnusedDescriptorProc PutData;                               // 43
  UnusedDescriptorProc GetDataLength;                         // 44
  UnusedDescriptorProc GetData;                               // 45
};

// The scripting parameters of an invocation. Natural alignment.
struct PIDescriptorParameters {
  int16_t descriptorParametersVersion;
  int16_t playInfo;
  int16_t recordInfo;
  PIDescriptorHandle descriptor;  // the command in, the answer out
  void* writeDescriptorProcs;
  void* readDescriptorProcs;
};

// ---- Parameter blocks ---------------------------------------------------------

// What the about selector gets instead of a FilterRecord. Natural alignment.
struct AboutRecord {
  void* platformData;
  SPBasicSuite* sSPBasic;
  void* plugInRef;
  char reserved[248];
};

// The host packs the filter record to 4 bytes: an 8-byte pointer may start
// at any multiple of 4. Natural alignment would move almost every field.
// The module therefore never takes the address of a pointer field of this
// record (it would not be 8-byte aligned); see ModuleGlobals.h.
#pragma pack(push, 4)

struct PlugInMonitor {
  Fixed gamma;
  Fixed redX, redY;
  Fixed greenX, greenY;
  Fixed blueX, blueY;
  Fixed whiteX, whiteY;
  Fixed ambient;
};

struct FilterRecord {
  int32_t serialNumber;
  TestAbortProc abortProc;
  ProgressProc progressProc;
  Handle parameters;  // kept by the host between invocations

  Point imageSize;
  int16_t planes;
  Rect filterRect;
  RGBColor background;
  RGBColor foreground;

  // Memory the module asks the host to set aside (answered in prepare).
  int32_t maxSpace;
  int32_t bufferSpace;

  // Input request, output request, and where the host delivers them.
  Rect inRect;
  int16_t inLoPlane;
  int16_t inHiPlane;
  Rect outRect;
  int16_t outLoPlane;
  int16_t outHiPlane;
  void* inData;
  int32_t inRowBytes;
  void* outData;
  int32_t outRowBytes;

  Boolean isFloating;
  Boolean haveMask;
  Boolean autoMask;
  Rect maskRect;
  void* maskData;
  int32_t maskRowBytes;

  FilterColor backColor;
  FilterColor foreColor;
  OSType hostSig;
  UnusedHostProc hostProc;
  int16_t imageMode;
  Fixed imageHRes;
  Fixed imageVRes;
  Point floatCoord;
  Point wholeSize;
  PlugInMonitor monitor;
  void* platformData;

  BufferProcs* bufferProcs;
  void* resourceProcs;
  UnusedHostProc processEvent;
  UnusedHostProc displayPixels;
  HandleProcs* handleProcs;

  Boolean supportsDummyChannels;
  Boolean supportsAlternateLayouts;
  int16_t wantLayout;
  int16_t filterCase;
  int16_t dummyPlaneValue;
  void* premiereHook;
  AdvanceStateProc advanceState;
  Boolean supportsAbsolute;
  Boolean wantsAbsolute;
  UnusedHostProc getPropertyObsolete;
  Boolean cannotUndo;
  Boolean supportsPadding;
  int16_t inputPadding;
  int16_t outputPadding;
  int16_t maskPadding;
  char samplingSupport;
  char reservedByte;
  Fixed inputRate;
  Fixed maskRate;
  UnusedHostProc colorServices;

  int16_t inLayerPlanes;
  int16_t inTransparencyMask;
  int16_t inLayerMasks;
  int16_t inInvertedLayerMasks;
  int16_t inNonLayerPlanes;
  int16_t outLayerPlanes;
  int16_t outTransparencyMask;
  int16_t outLayerMasks;
  int16_t outInvertedLayerMasks;
  int16_t outNonLayerPlanes;
  int16_t absLayerPlanes;
  int16_t absTransparencyMask;
  int16_t absLayerMasks;
  int16_t absInvertedLayerMasks;
  int16_t absNonLayerPlanes;
  int16_t inPreDummyPlanes;
  int16_t inPostDummyPlanes;
  int16_t outPreDummyPlanes;
  int16_t outPostDummyPlanes;

  int32_t inColumnBytes;
  int32_t inPlaneBytes;
  int32_t outColumnBytes;
  int32_t outPlaneBytes;
  void* imageServicesProcs;
  void* propertyProcs;
  int16_t inTileHeight;
  int16_t inTileWidth;
  Point inTileOrigin;
  int16_t absTileHeight;
  int16_t absTileWidth;
  Point absTileOrigin;
  int16_t outTileHeight;
  int16_t outTileWidth;
  Point outTileOrigin;
  int16_t maskTileHeight;
  int16_t maskTileWidth;
  Point maskTileOrigin;

  PIDescriptorParameters* descriptorParameters;
  void* errorString;
  void* channelPortProcs;
  void* documentInfo;
  SPBasicSuite* sSPBasic;
  void* plugInRef;
  int32_t depth;
  Handle iCCprofileData;
  int32_t iCCprofileSize;
  int32_t canUseICCProfiles;

  // Fields of newer hosts, which the module does not read.
  char laterFields[56];
};

#pragma pack(pop)

// The packing ends with the filter record: records declared after it, here
// and in every file that includes this header, are naturally aligned.
struct HostInterfacePackingEnded {
  int16_t before;
  void* pointer;
};
static_assert(offsetof(HostInterfacePackingEnded, pointer) == 8,
              "no packing past the filter record");

// The module's only export. Plain C name, so the host finds it by name.
typedef void (*PluginMainProc)(int16_t selector, void* filterRecord,
                               intptr_t* data, int16_t* result);

}  // extern "C"

// ---- The published layout, checked ------------------------------------------
// Pointers are 8 bytes on every build of the module; the numbers are the
// host's.

static_assert(sizeof(void*) == 8, "the host interface is the 64-bit one");
static_assert(sizeof(Point) == 4 && sizeof(Rect) == 8 && sizeof(RGBColor) == 6,
              "basic records");

static_assert(offsetof(FilterRecord, serialNumber) == 0, "FilterRecord");
static_assert(offsetof(FilterRecord, abortProc) == 4, "FilterRecord");
static_assert(offsetof(FilterRecord, progressProc) == 12, "FilterRecord");
static_assert(offsetof(FilterRecord, parameters) == 20, "FilterRecord");
static_assert(offsetof(FilterRecord, imageSize) == 28, "FilterRecord");
static_assert(offsetof(FilterRecord, planes) == 32, "FilterRecord");
static_assert(offsetof(FilterRecord, filterRect) == 34, "FilterRecord");
static_assert(offsetof(FilterRecord, background) == 42, "FilterRecord");
static_assert(offsetof(FilterRecord, foreground) == 48, "FilterRecord");
static_assert(offsetof(FilterRecord, maxSpace) == 56, "FilterRecord");
static_assert(offsetof(FilterRecord, bufferSpace) == 60, "FilterRecord");
static_assert(offsetof(FilterRecord, inRect) == 64, "FilterRecord");
static_assert(offsetof(FilterRecord, inLoPlane) == 72, "FilterRecord");
static_assert(offsetof(FilterRecord, inHiPlane) == 74, "FilterRecord");
static_assert(offsetof(FilterRecord, outRect) == 76, "FilterRecord");
static_assert(offsetof(FilterRecord, outLoPlane) == 84, "FilterRecord");
static_assert(offsetof(FilterRecord, outHiPlane) == 86, "FilterRecord");
static_assert(offsetof(FilterRecord, inData) == 88, "FilterRecord");
static_assert(offsetof(FilterRecord, inRowBytes) == 96, "FilterRecord");
static_assert(offsetof(FilterRecord, outData) == 100, "FilterRecord");
static_assert(offsetof(FilterRecord, outRowBytes) == 108, "FilterRecord");
static_assert(offsetof(FilterRecord, isFloating) == 112, "FilterRecord");
static_assert(offsetof(FilterRecord, maskRect) == 116, "FilterRecord");
static_assert(offsetof(FilterRecord, maskData) == 124, "FilterRecord");
static_assert(offsetof(FilterRecord, maskRowBytes) == 132, "FilterRecord");
static_assert(offsetof(FilterRecord, backColor) == 136, "FilterRecord");
static_assert(offsetof(FilterRecord, hostSig) == 144, "FilterRecord");
static_assert(offsetof(FilterRecord, hostProc) == 148, "FilterRecord");
static_assert(offsetof(FilterRecord, imageMode) == 156, "FilterRecord");
static_assert(offsetof(FilterRecord, imageHRes) == 160, "FilterRecord");
static_assert(offsetof(FilterRecord, floatCoord) == 168, "FilterRecord");
static_assert(offsetof(FilterRecord, monitor) == 176, "FilterRecord");
static_assert(sizeof(PlugInMonitor) == 40, "PlugInMonitor");
static_assert(offsetof(FilterRecord, platformData) == 216, "FilterRecord");
static_assert(offsetof(FilterRecord, bufferProcs) == 224, "FilterRecord");
static_assert(offsetof(FilterRecord, resourceProcs) == 232, "FilterRecord");
static_assert(offsetof(FilterRecord, processEvent) == 240, "FilterRecord");
static_assert(offsetof(FilterRecord, displayPixels) == 248, "FilterRecord");
static_assert(offsetof(FilterRecord, handleProcs) == 256, "FilterRecord");
static_assert(offsetof(FilterRecord, supportsDummyChannels) == 264,
              "FilterRecord");
static_assert(offsetof(FilterRecord, wantLayout) == 266, "FilterRecord");
static_assert(offsetof(FilterRecord, premiereHook) == 272, "FilterRecord");
static_assert(offsetof(FilterRecord, advanceState) == 280, "FilterRecord");
static_assert(offsetof(FilterRecord, supportsAbsolute) == 288, "FilterRecord");
static_assert(offsetof(FilterRecord, wantsAbsolute) == 289, "FilterRecord");
static_assert(offsetof(FilterRecord, getPropertyObsolete) == 292,
              "FilterRecord");
static_assert(offsetof(FilterRecord, cannotUndo) == 300, "FilterRecord");
static_assert(offsetof(FilterRecord, inputPadding) == 302, "FilterRecord");
static_assert(offsetof(FilterRecord, samplingSupport) == 308, "FilterRecord");
static_assert(offsetof(FilterRecord, inputRate) == 312, "FilterRecord");
static_assert(offsetof(FilterRecord, maskRate) == 316, "FilterRecord");
static_assert(offsetof(FilterRecord, colorServices) == 320, "FilterRecord");
static_assert(offsetof(FilterRecord, inLayerPlanes) == 328, "FilterRecord");
static_assert(offsetof(FilterRecord, outPostDummyPlanes) == 364,
              "FilterRecord");
static_assert(offsetof(FilterRecord, inColumnBytes) == 368, "FilterRecord");
static_assert(offsetof(FilterRecord, imageServicesProcs) == 384,
              "FilterRecord");
static_assert(offsetof(FilterRecord, inTileHeight) == 400, "FilterRecord");
static_assert(offsetof(FilterRecord, maskTileOrigin) == 428, "FilterRecord");
static_assert(offsetof(FilterRecord, descriptorParameters) == 432,
              "FilterRecord");
static_assert(offsetof(FilterRecord, errorString) == 440, "FilterRecord");
static_assert(offsetof(FilterRecord, channelPortProcs) == 448, "FilterRecord");
static_assert(offsetof(FilterRecord, documentInfo) == 456, "FilterRecord");
static_assert(offsetof(FilterRecord, sSPBasic) == 464, "FilterRecord");
static_assert(offsetof(FilterRecord, plugInRef) == 472, "FilterRecord");
static_assert(offsetof(FilterRecord, depth) == 480, "FilterRecord");
static_assert(offsetof(FilterRecord, iCCprofileData) == 484, "FilterRecord");
static_assert(offsetof(FilterRecord, iCCprofileSize) == 492, "FilterRecord");
static_assert(offsetof(FilterRecord, canUseICCProfiles) == 496,
              "FilterRecord");
static_assert(offsetof(FilterRecord, laterFields) == 500, "FilterRecord");
static_assert(sizeof(FilterRecord) == 556, "FilterRecord");
static_assert(alignof(FilterRecord) == 4, "FilterRecord packed to 4");

static_assert(offsetof(HandleProcs, handleProcsVersion) == 0, "HandleProcs");
static_assert(offsetof(HandleProcs, numHandleProcs) == 2, "HandleProcs");
static_assert(offsetof(HandleProcs, newProc) == 8, "HandleProcs");
static_assert(offsetof(HandleProcs, disposeProc) == 16, "HandleProcs");
static_assert(offsetof(HandleProcs, getSizeProc) == 24, "HandleProcs");
static_assert(offsetof(HandleProcs, setSizeProc) == 32, "HandleProcs");
static_assert(offsetof(HandleProcs, lockProc) == 40, "HandleProcs");
static_assert(offsetof(HandleProcs, unlockProc) == 48, "HandleProcs");
static_assert(offsetof(HandleProcs, recoverSpaceProc) == 56, "HandleProcs");
static_assert(offsetof(HandleProcs, disposeRegularHandleProc) == 64,
              "HandleProcs");
static_assert(sizeof(HandleProcs) == 72, "HandleProcs");

static_assert(offsetof(BufferProcs, bufferProcsVersion) == 0, "BufferProcs");
static_assert(offsetof(BufferProcs, numBufferProcs) == 2, "BufferProcs");
static_assert(offsetof(BufferProcs, allocateProc) == 8, "BufferProcs");
static_assert(offsetof(BufferProcs, lockProc) == 16, "BufferProcs");
static_assert(offsetof(BufferProcs, unlockProc) == 24, "BufferProcs");
static_assert(offsetof(BufferProcs, freeProc) == 32, "BufferProcs");
static_assert(offsetof(BufferProcs, spaceProc) == 40, "BufferProcs");
static_assert(sizeof(BufferProcs) == 48, "BufferProcs");

static_assert(offsetof(PIDescriptorParameters, descriptorParametersVersion) ==
                  0,
              "PIDescriptorParameters");
static_assert(offsetof(PIDescriptorParameters, playInfo) == 2,
              "PIDescriptorParameters");
static_assert(offsetof(PIDescriptorParameters, recordInfo) == 4,
              "PIDescriptorParameters");
static_assert(offsetof(PIDescriptorParameters, descriptor) == 8,
              "PIDescriptorParameters");
static_assert(offsetof(PIDescriptorParameters, writeDescriptorProcs) == 16,
              "PIDescriptorParameters");
static_assert(offsetof(PIDescriptorParameters, readDescriptorProcs) == 24,
              "PIDescriptorParameters");
static_assert(sizeof(PIDescriptorParameters) == 32, "PIDescriptorParameters");

static_assert(offsetof(SPBasicSuite, AcquireSuite) == 0, "SPBasicSuite");
static_assert(offsetof(SPBasicSuite, ReleaseSuite) == 8, "SPBasicSuite");
static_assert(offsetof(SPBasicSuite, Undefined) == 48, "SPBasicSuite");
static_assert(sizeof(SPBasicSuite) == 56, "SPBasicSuite");

static_assert(offsetof(AboutRecord, platformData) == 0, "AboutRecord");
static_assert(offsetof(AboutRecord, sSPBasic) == 8, "AboutRecord");
static_assert(offsetof(AboutRecord, plugInRef) == 16, "AboutRecord");
static_assert(sizeof(AboutRecord) == 272, "AboutRecord");

// The routines the module calls, by their place in the table (8 bytes each).
static_assert(offsetof(PSActionDescriptorProcs, Make) == 0 * 8, "Make");
static_assert(offsetof(PSActionDescriptorProcs, Free) == 1 * 8, "Free");
static_assert(offsetof(PSActionDescriptorProcs, HasKey) == 4 * 8, "HasKey");
static_assert(offsetof(PSActionDescriptorProcs, PutString) == 12 * 8,
              "PutString");
static_assert(offsetof(PSActionDescriptorProcs, PutEnumerated) == 17 * 8,
              "PutEnumerated");
static_assert(offsetof(PSActionDescriptorProcs, GetEnumerated) == 31 * 8,
              "GetEnumerated");
static_assert(offsetof(PSActionDescriptorProcs, AsHandle) == 39 * 8,
              "AsHandle");
static_assert(offsetof(PSActionDescriptorProcs, HandleToDescriptor) == 40 * 8,
              "HandleToDescriptor");
static_assert(sizeof(PSActionDescriptorProcs) == 46 * 8,
              "PSActionDescriptorProcs: 46 routines");

// Four-character codes, first character in the most significant byte.
constexpr OSType FourCC(const char (&code)[5]) {
  return (static_cast<OSType>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<OSType>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<OSType>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<OSType>(static_cast<unsigned char>(code[3]));
}
static_assert(FourCC("OK  ") == 0x4F4B2020, "first character in the top byte");
