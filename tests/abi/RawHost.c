/* A host of the filter plug-in interface that shares nothing with the
 * module: no header of ours, no C++. It lays every record out as raw bytes
 * at the offsets the host application publishes, written below as numbers,
 * loads the module file (dlopen, or LoadLibrary on Windows), and drives the
 * scripted resize the editor's script makes: "GVrs", then for each
 * sharpness "Stp1", the document resized, "Stp2". Every result must equal
 * the engine's own output, which a small reference routine computes
 * (EngineReference.cpp). Input and output rows are handed out with strides
 * wider than a row, and the bytes past each output row must stay untouched.
 *
 * If the module read or wrote any field, or called any routine, somewhere
 * other than where the published interface keeps it, this host sees wrong
 * values, a trap, or a wrong image.
 *
 * Usage: RawHost MODULE. Exit code 0 when every check held. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

/* ---- The published layout (64-bit): offsets in bytes ---------------------- */

/* FilterRecord, packed to 4 bytes. */
enum {
  kAbortProc = 4,
  kProgressProc = 12,
  kParameters = 20,
  kImageSize = 28,
  kPlanes = 32,
  kFilterRect = 34,
  kMaxSpace = 56,
  kBufferSpace = 60,
  /* A Rect field takes 8 bytes, and its sides are reached by adding kTop to kRight: the right side
     of this one is at 64 + 6 = 70, and the next field starts at 72. */
  kInRect = 64,
  kInLoPlane = 72,
  kInHiPlane = 74,
  kOutRect = 76,
  kOutLoPlane = 84,
  kOutHiPlane = 86,
  kInData = 88,
  kInRowBytes = 96,
  kOutData = 100,
  kOutRowBytes = 108,
  kBufferProcs = 224,
  kHandleProcs = 256,
  kAdvanceState = 280,
  kSupportsAbsolute = 288,
  kWantsAbsolute = 289,
  kInputRate = 312,
  kDescriptorParameters = 432,
  kSSPBasic = 464,
  kDepth = 480,
  /* At least 556 bytes; a host allocates more and zero-fills it. */
  kFilterRecordBytes = 1024
};

/* Rect: four int16, in this order. */
enum { kTop = 0, kLeft = 2, kBottom = 4, kRight = 6 };

/* HandleProcs and BufferProcs: version and count words, then the routines. */
enum {
  kProcsVersion = 0,
  kProcsCount = 2,
  kHandleNew = 8,
  kHandleDispose = 16,
  kHandleGetSize = 24,
  kHandleSetSize = 32,
  kHandleLock = 40,
  kHandleUnlock = 48,
  kHandleRecoverSpace = 56,
  kHandleDisposeRegular = 64,
  kHandleProcsBytes = 72,
  kBufferAllocate = 8,
  kBufferLock = 16,
  kBufferUnlock = 24,
  kBufferFree = 32,
  kBufferSpaceProc = 40,
  kBufferProcsBytes = 48
};

/* PIDescriptorParameters, SPBasicSuite, AboutRecord. */
enum {
  kDescriptorHandle = 8,
  kDescriptorParametersBytes = 32,
  kAcquireSuite = 0,
  kReleaseSuite = 8,
  kBasicSuiteBytes = 56
};

/* The action-descriptor suite: 46 routines, 8 bytes apart. */
enum {
  /* These are slot numbers, not byte offsets like the values above: slot 31 lies at byte 31 * 8 =
     248. */
  kMake = 0,
  kFree = 1,
  kHasKey = 4,
  kPutString = 12,
  kPutEnumerated = 17,
  kGetEnumerated = 31,
  kAsHandle = 39,
  kHandleToDescriptor = 40,
  kDescriptorRoutines = 46
};

/* Selectors and codes. */
enum { kPrepare = 2, kStart = 3, kFinish = 5 };
enum { kNoErr = 0, kUserCanceled = -128, kFilterBadParameters = -30100 };
enum { kUnimplemented = -4 };

#define kSuiteName "df135115-c769-11d0-8079-00c04fd7ec47"

/* Packs four characters with the first in the most significant byte: "OK  " gives 0x4F4B2020. The
   casts to unsigned char keep a character above 127 from spreading its sign over the other bytes.
   The text must have at least four characters. */
static uint32_t Code(const char* four) {
  return ((uint32_t)(unsigned char)four[0] << 24) | ((uint32_t)(unsigned char)four[1] << 16) |
         ((uint32_t)(unsigned char)four[2] << 8) | (uint32_t)(unsigned char)four[3];
}

/* ---- Checks ----------------------------------------------------------------- */

static int gFailures = 0;
/* Names the current step in failure messages; it borrows the text, which must stay alive while
   checks run. */
static const char* gStep = "loading";

/* A failed check is counted and the run goes on, so one run can report several failures; main
   turns the count into the exit code. Code after a check must therefore cope with the condition
   not holding. */
static void Check(int holds, const char* what) {
  if (holds) return;
  ++gFailures;
  fprintf(stderr, "FAIL [%s]: %s\n", gStep, what);
}

/* ---- Raw fields ------------------------------------------------------------------ */

typedef void (*AnyProc)(void);

/* Fields go through memcpy because the packed record puts pointers at offsets such as 4 and 12,
   which are not multiples of 8; reading them through a typed pointer would be a misaligned access. */
static int16_t GetI16(const unsigned char* base, size_t at) {
  int16_t v;
  memcpy(&v, base + at, sizeof v);
  return v;
}
static int32_t GetI32(const unsigned char* base, size_t at) {
  int32_t v;
  memcpy(&v, base + at, sizeof v);
  return v;
}
static void* GetPtr(const unsigned char* base, size_t at) {
  void* v;
  memcpy(&v, base + at, sizeof v);
  return v;
}
static void PutI16(unsigned char* base, size_t at, int16_t v) { memcpy(base + at, &v, sizeof v); }
static void PutI32(unsigned char* base, size_t at, int32_t v) { memcpy(base + at, &v, sizeof v); }
static void PutPtr(unsigned char* base, size_t at, const void* v) { memcpy(base + at, &v, sizeof v); }
static void PutProc(unsigned char* base, size_t at, AnyProc v) { memcpy(base + at, &v, sizeof v); }

/* Sides are half-open, so equal or crossed sides mean no pixels. AdvanceState takes an empty
   rectangle as "nothing requested". */
static int RectEmpty(const unsigned char* record, size_t at) {
  return GetI16(record, at + kTop) >= GetI16(record, at + kBottom) ||
         GetI16(record, at + kLeft) >= GetI16(record, at + kRight);
}
/* Stricter than RectEmpty: a rectangle with all sides 5 is empty but not zero. */
static int RectZero(const unsigned char* record, size_t at) {
  return GetI16(record, at + kTop) == 0 && GetI16(record, at + kLeft) == 0 &&
         GetI16(record, at + kBottom) == 0 && GetI16(record, at + kRight) == 0;
}

/* ---- The document ---------------------------------------------------------------- */

/* Rows of width*3 bytes, `stride` apart: wider than a row, as a host's
 * planes often are. */
static struct {
  int32_t width, height, stride;
  unsigned char* pixels;
} gDocument;

/* The two paddings differ so that input and output strides differ as well: at width 37 they are
   122 and 124 bytes, and a module that mixed them up would produce a skewed image. */
enum { kRowPadding = 11, kOutPadding = 13, kGuard = 0x5A };

/* Replaces the document, freeing the old pixels. With `packed` NULL the new one stays all zero,
   which stands for a document just resized and not yet rendered; otherwise the packed rows are
   spread out to the wider stride. */
static void SetDocument(int32_t width, int32_t height, const unsigned char* packed) {
  free(gDocument.pixels);
  gDocument.width = width;
  gDocument.height = height;
  gDocument.stride = width * 3 + kRowPadding;
  gDocument.pixels = calloc((size_t)gDocument.stride * (size_t)height, 1);
  for (int32_t y = 0; packed != NULL && y < height; ++y) {
    memcpy(gDocument.pixels + (size_t)y * (size_t)gDocument.stride,
           packed + (size_t)y * (size_t)width * 3, (size_t)width * 3);
  }
}

/* Compares the samples of each row and leaves out the padding. `packed` must have the document's
   current width and height. */
static int DocumentEquals(const unsigned char* packed) {
  for (int32_t y = 0; y < gDocument.height; ++y) {
    if (memcmp(gDocument.pixels + (size_t)y * (size_t)gDocument.stride,
               packed + (size_t)y * (size_t)gDocument.width * 3,
               (size_t)gDocument.width * 3) != 0) {
      fprintf(stderr, "  first differing row: %d\n", (int)y);
      return 0;
    }
  }
  return 1;
}

/* ---- Handles and buffers -------------------------------------------------------- */

/* A handle is a pointer to the block's address (char**), as the published
 * type has it. A disposed handle's record stays until the end, so no later
 * handle has its address: the answer is told from the command by address. */
typedef struct RawHandle {
  /* Has to stay the first member: the module receives the record's address as a char** and finds
     the block's address by reading through it. */
  char* bytes;
  int32_t size;
  int32_t locks;
  int disposed;
  struct RawHandle* next;
} RawHandle;

/* Every handle made, newest first, disposed ones included, until ForgetHandles frees the records. */
static RawHandle* gAllHandles;

typedef struct RawBuffer {
  unsigned char* bytes;
  int32_t size;
  int32_t locks;
} RawBuffer;

/* The locked counts are of objects, not of lock calls: a handle locked twice counts once and
   leaves the count when its last lock is undone. */
static int gLiveHandles, gLockedHandles, gLiveBuffers, gLockedBuffers;
static int gTrapsReached;

static RawHandle* MakeHandle(int32_t size) {
  RawHandle* h = calloc(1, sizeof *h);
  h->next = gAllHandles;
  gAllHandles = h;
  /* The extra byte makes a request for size 0 yield a real block as well. */
  h->bytes = malloc((size_t)size + 1);
  /* Filled with a non-zero pattern, so code that wrongly expects fresh memory to be zero shows
     itself. */
  memset(h->bytes, 0xA5, (size_t)size + 1);
  h->size = size;
  ++gLiveHandles;
  return h;
}

static void* NewHandle(int32_t size) { return size < 0 ? NULL : MakeHandle(size); }

/* A null handle is accepted. A second disposal is reported and then stops before the free, so the
   test itself carries on; the record stays in the list for its address to remain taken. */
static void DisposeHandle(RawHandle* h) {
  if (h == NULL) return;
  Check(!h->disposed, "a handle was disposed of twice");
  Check(h->locks == 0, "a locked handle was disposed of");
  if (h->disposed) return;
  free(h->bytes);
  h->bytes = NULL;
  h->disposed = 1;
  --gLiveHandles;
}

/* Frees the records themselves, after which no handle address means anything, so this belongs at
   the very end. Blocks already disposed of are NULL here, which free accepts. */
static void ForgetHandles(void) {
  while (gAllHandles != NULL) {
    RawHandle* next = gAllHandles->next;
    free(gAllHandles->bytes);
    free(gAllHandles);
    gAllHandles = next;
  }
}

static char* LockHandle(RawHandle* h, unsigned char moveHigh) {
  (void)moveHigh;
  Check(!h->disposed, "a disposed handle was locked");
  /* Locks nest; the count of locked handles moves only at the first lock and, in UnlockHandle, at
     the last unlock. */
  if (h->locks++ == 0) ++gLockedHandles;
  return h->bytes;
}

static void UnlockHandle(RawHandle* h) {
  Check(h->locks > 0, "an unlocked handle was unlocked");
  if (h->locks > 0 && --h->locks == 0) --gLockedHandles;
}

/* Follows the error-code style of the buffer routines: the result is the status and the buffer
   comes back through `out`, which is left alone when the request is refused. */
static int16_t AllocateBuffer(int32_t size, RawBuffer** out) {
  if (size < 0 || out == NULL) return -50;
  RawBuffer* b = calloc(1, sizeof *b);
  b->bytes = malloc((size_t)size + 1);
  memset(b->bytes, 0xA5, (size_t)size + 1);
  b->size = size;
  *out = b;
  ++gLiveBuffers;
  return kNoErr;
}

static unsigned char* LockBuffer(RawBuffer* b, unsigned char moveHigh) {
  (void)moveHigh;
  if (b->locks++ == 0) ++gLockedBuffers;
  return b->bytes;
}

static void UnlockBuffer(RawBuffer* b) {
  Check(b->locks > 0, "an unlocked buffer was unlocked");
  if (b->locks > 0 && --b->locks == 0) --gLockedBuffers;
}

/* The record goes together with its block, unlike a handle's, since buffers are not told apart by
   address later on. */
static void FreeBuffer(RawBuffer* b) {
  Check(b->locks == 0, "a locked buffer was freed");
  free(b->bytes);
  free(b);
  --gLiveBuffers;
}

/* Every routine the module has no reason to call. */
static int16_t Trap(void) {
  /* Stands in table slots whose real routines take other arguments, so it reads none. Besides the
     failed check, it keeps its own count, which main tests at the end. */
  ++gTrapsReached;
  Check(0, "the module called a routine it does not use (a wrong place in a table)");
  return kUnimplemented;
}

/* ---- Descriptors -------------------------------------------------------------------- */

enum { kMaxItems = 8, kTextBytes = 16 };

/* Holds its text inline and no pointers, so a whole descriptor can be copied byte for byte into a
   handle and back. */
typedef struct Item {
  uint32_t key, type, value;
  int isString;
  char text[kTextBytes];
} Item;

typedef struct RawDescriptor {
  int32_t count;
  Item items[kMaxItems];
} RawDescriptor;

static int gLiveDescriptors;

static RawDescriptor* NewDescriptor(void) {
  ++gLiveDescriptors;
  return calloc(1, sizeof(RawDescriptor));
}

static Item* Find(RawDescriptor* d, uint32_t key) {
  for (int32_t i = 0; i < d->count; ++i) {
    if (d->items[i].key == key) return &d->items[i];
  }
  return NULL;
}

/* Returns the slot for a key, reusing the one it already has, so a key occurs at most once. The
   slot is cleared first, so that a string replaced by an enumerated value leaves no isString flag
   behind. NULL means all 8 slots are taken by other keys. */
static Item* Place(RawDescriptor* d, uint32_t key) {
  Item* item = Find(d, key);
  if (item == NULL && d->count < kMaxItems) item = &d->items[d->count++];
  if (item != NULL) {
    memset(item, 0, sizeof *item);
    item->key = key;
  }
  return item;
}

static int16_t Make(RawDescriptor** out) {
  *out = NewDescriptor();
  return kNoErr;
}

static int16_t Free(RawDescriptor* d) {
  free(d);
  --gLiveDescriptors;
  return kNoErr;
}

static int16_t HasKey(RawDescriptor* d, uint32_t key, unsigned char* has) {
  *has = Find(d, key) != NULL;
  return kNoErr;
}

static int16_t PutString(RawDescriptor* d, uint32_t key, const char* text) {
  Item* item = Place(d, key);
  /* The text must leave room for its terminator: at most 15 characters fit. */
  if (item == NULL || strlen(text) >= kTextBytes) return -50;
  item->isString = 1;
  strcpy(item->text, text);
  return kNoErr;
}

static int16_t PutEnumerated(RawDescriptor* d, uint32_t key, uint32_t type, uint32_t value) {
  Item* item = Place(d, key);
  if (item == NULL) return -50;
  item->type = type;
  item->value = value;
  return kNoErr;
}

/* A missing key and a key holding a string give different errors. On either one the outputs keep
   their values, which Invoke relies on when it presets the type and status to 0. Both output
   pointers may be NULL. */
static int16_t GetEnumerated(RawDescriptor* d, uint32_t key, uint32_t* type, uint32_t* value) {
  Item* item = Find(d, key);
  if (item == NULL) return -1715;
  if (item->isString) return -1700;
  if (type != NULL) *type = item->type;
  if (value != NULL) *value = item->value;
  return kNoErr;
}

/* A descriptor handle holds the descriptor's bytes. */
static int16_t AsHandle(RawDescriptor* d, RawHandle** out) {
  *out = MakeHandle((int32_t)sizeof *d);
  memcpy((*out)->bytes, d, sizeof *d);
  return kNoErr;
}

/* A null handle yields an empty descriptor. A block of the wrong size is refused before anything
   is allocated, so a failed call leaves no descriptor to free. */
static int16_t HandleToDescriptor(RawHandle* h, RawDescriptor** out) {
  Check(h == NULL || !h->disposed, "a disposed handle was read");
  if (h != NULL && h->size != (int32_t)sizeof(RawDescriptor)) return -1701;
  *out = NewDescriptor();
  if (h != NULL) memcpy(*out, h->bytes, sizeof **out);
  return kNoErr;
}

/* ---- The basic suite ------------------------------------------------------------------ */

static unsigned char gDescriptorSuite[kDescriptorRoutines * 8];
/* Acquisitions minus releases. The module is expected to keep one suite from its first use until
   it is unloaded. */
static int gHeldSuites;

/* Name and version must both match; otherwise an error code is returned and `suite` is not
   written. */
static int32_t AcquireSuite(const char* name, int32_t version, const void** suite) {
  if (strcmp(name, kSuiteName) != 0 || version != 3) return (int32_t)Code("S!Fd");
  *suite = gDescriptorSuite;
  ++gHeldSuites;
  return 0;
}

static int32_t ReleaseSuite(const char* name, int32_t version) {
  Check(strcmp(name, kSuiteName) == 0 && version == 3, "a suite never acquired was released");
  --gHeldSuites;
  return 0;
}

/* ---- Pixels ------------------------------------------------------------------------ */

static unsigned char gRecord[kFilterRecordBytes];
static unsigned char* gOutBand;  /* the band handed out, taken in at the next call */
static int16_t gBandTop, gBandBottom;
static int32_t gBandRowBytes;
static int gAbortAt, gAborts, gProgressCalls;

/* Takes the rows the module has written into the document and checks the 13 guard bytes after
   each. It reports a damaged row once, then goes on to the next row. With no band outstanding it
   does nothing, so calling it again is harmless. */
static void CommitBand(void) {
  if (gOutBand == NULL) return;
  const size_t rowBytes = (size_t)gDocument.width * 3;
  for (int16_t y = gBandTop; y < gBandBottom; ++y) {
    const unsigned char* from = gOutBand + (size_t)(y - gBandTop) * (size_t)gBandRowBytes;
    memcpy(gDocument.pixels + (size_t)y * (size_t)gDocument.stride, from, rowBytes);
    for (size_t i = rowBytes; i < (size_t)gBandRowBytes; ++i) {
      if (from[i] != kGuard) {
        Check(0, "bytes written past the end of an output row");
        break;
      }
    }
  }
  free(gOutBand);
  gOutBand = NULL;
}

static int16_t AdvanceState(void) {
  unsigned char* r = gRecord;
  /* Comes first because this call ends the module's use of the previous band. The record's outRect
     may already describe the next band, so CommitBand works from the saved gBandTop and
     gBandBottom instead. */
  CommitBand();
  /* Cleared before any request is served, so an empty rectangle leaves the module with NULL and
     not with the rows of an earlier call. */
  PutPtr(r, kInData, NULL);
  PutPtr(r, kOutData, NULL);
  if (!RectEmpty(r, kInRect)) {
    Check(GetI16(r, kInLoPlane) == 0 && GetI16(r, kInHiPlane) == 2, "input planes 0 to 2");
    Check(r[kWantsAbsolute] == 1, "wantsAbsolute set");
    Check(GetI32(r, kInputRate) == 0x10000, "inputRate 1.0");
    const int16_t top = GetI16(r, kInRect + kTop), left = GetI16(r, kInRect + kLeft);
    Check(GetI16(r, kInRect + kBottom) <= gDocument.height &&
              GetI16(r, kInRect + kRight) <= gDocument.width && top >= 0 && left >= 0,
          "input request inside the document");
    /* Input is lent straight from the document, without a copy: at stride 122, a request starting
       at row 2, column 0 begins 244 bytes in. */
    PutPtr(r, kInData, gDocument.pixels + (size_t)top * (size_t)gDocument.stride + (size_t)left * 3);
    PutI32(r, kInRowBytes, gDocument.stride);
  }
  if (!RectEmpty(r, kOutRect)) {
    Check(GetI16(r, kOutLoPlane) == 0 && GetI16(r, kOutHiPlane) == 2, "output planes 0 to 2");
    Check(r[kWantsAbsolute] == 1, "wantsAbsolute set");
    Check(GetI16(r, kOutRect + kLeft) == 0 && GetI16(r, kOutRect + kRight) == gDocument.width,
          "output bands span the document");
    gBandTop = GetI16(r, kOutRect + kTop);
    gBandBottom = GetI16(r, kOutRect + kBottom);
    Check(gBandTop >= 0 && gBandBottom <= gDocument.height, "output band inside the document");
    /* The check above has already reported a band that reaches too low; cutting it keeps
       CommitBand's copy within the document's rows. */
    if (gBandBottom > gDocument.height) gBandBottom = (int16_t)gDocument.height;
    gBandRowBytes = gDocument.width * 3 + kOutPadding;
    const size_t bytes = (size_t)gBandRowBytes * (size_t)(gBandBottom - gBandTop);
    gOutBand = malloc(bytes + 1);
    /* The whole band is filled, not just the padding, so samples the module fails to write reach
       the document as 0x5A and show up in the comparison. */
    memset(gOutBand, kGuard, bytes + 1);
    PutPtr(r, kOutData, gOutBand);
    PutI32(r, kOutRowBytes, gBandRowBytes);
  }
  return kNoErr;
}

/* True on one call alone, the one numbered gAbortAt since gAborts was last reset: with 3, the
   third call cancels. Counting starts at 1, so gAbortAt 0 means no cancellation. */
static unsigned char TestAbort(void) { return ++gAborts == gAbortAt; }

static void Progress(int32_t done, int32_t total) {
  ++gProgressCalls;
  /* Progress is expected before a piece of work, not after it: a capture of 45 rows reports 0 to
     44, not 45 of 45. */
  Check(done >= 0 && done < total, "progress below its total");
}

/* ---- Tables -------------------------------------------------------------------- */

static unsigned char gHandleProcs[kHandleProcsBytes];
static unsigned char gBufferProcs[kBufferProcsBytes];
static unsigned char gBasicSuite[kBasicSuiteBytes];
static unsigned char gDescriptorParameters[kDescriptorParametersBytes];

/* Fills the static tables once, before the module is loaded. They must stay as they are until it
   is unloaded, because it still calls ReleaseSuite then. */
static void BuildTables(void) {
  PutI16(gHandleProcs, kProcsVersion, 1);
  PutI16(gHandleProcs, kProcsCount, 8);
  PutProc(gHandleProcs, kHandleNew, (AnyProc)NewHandle);
  PutProc(gHandleProcs, kHandleDispose, (AnyProc)DisposeHandle);
  PutProc(gHandleProcs, kHandleGetSize, (AnyProc)Trap);
  PutProc(gHandleProcs, kHandleSetSize, (AnyProc)Trap);
  PutProc(gHandleProcs, kHandleLock, (AnyProc)LockHandle);
  PutProc(gHandleProcs, kHandleUnlock, (AnyProc)UnlockHandle);
  PutProc(gHandleProcs, kHandleRecoverSpace, (AnyProc)Trap);
  PutProc(gHandleProcs, kHandleDisposeRegular, (AnyProc)Trap);

  PutI16(gBufferProcs, kProcsVersion, 2);
  PutI16(gBufferProcs, kProcsCount, 5);
  PutProc(gBufferProcs, kBufferAllocate, (AnyProc)AllocateBuffer);
  PutProc(gBufferProcs, kBufferLock, (AnyProc)LockBuffer);
  PutProc(gBufferProcs, kBufferUnlock, (AnyProc)UnlockBuffer);
  PutProc(gBufferProcs, kBufferFree, (AnyProc)FreeBuffer);
  PutProc(gBufferProcs, kBufferSpaceProc, (AnyProc)Trap);

  /* Traps go into all seven slots first and the two real routines replace theirs afterwards; the
     other way round the traps would wipe them out. */
  for (size_t at = 0; at < kBasicSuiteBytes; at += 8) PutProc(gBasicSuite, at, (AnyProc)Trap);
  PutProc(gBasicSuite, kAcquireSuite, (AnyProc)AcquireSuite);
  PutProc(gBasicSuite, kReleaseSuite, (AnyProc)ReleaseSuite);

  /* Same order as above: of the 46 slots, eight get real routines and 38 stay traps. */
  for (size_t i = 0; i < kDescriptorRoutines; ++i) PutProc(gDescriptorSuite, i * 8, (AnyProc)Trap);
  PutProc(gDescriptorSuite, kMake * 8, (AnyProc)Make);
  PutProc(gDescriptorSuite, kFree * 8, (AnyProc)Free);
  PutProc(gDescriptorSuite, kHasKey * 8, (AnyProc)HasKey);
  PutProc(gDescriptorSuite, kPutString * 8, (AnyProc)PutString);
  PutProc(gDescriptorSuite, kPutEnumerated * 8, (AnyProc)PutEnumerated);
  PutProc(gDescriptorSuite, kGetEnumerated * 8, (AnyProc)GetEnumerated);
  PutProc(gDescriptorSuite, kAsHandle * 8, (AnyProc)AsHandle);
  PutProc(gDescriptorSuite, kHandleToDescriptor * 8, (AnyProc)HandleToDescriptor);
}

/* ---- Invocations -------------------------------------------------------------------- */

typedef void (*PluginMainProc)(int16_t selector, void* record, intptr_t* data, int16_t* result);

/* The module's entry point, set by Load before the first Invoke. */
static PluginMainProc gEntry;
static void* gParametersHandle; /* kept between invocations, as a host keeps it */
/* The module's own data word: its address goes into every selector call and its value carries over
   from one invocation to the next, like the parameters handle. */
static intptr_t gData;

/* What one invocation left in the descriptor field. All fields are zero when the module gave no
   readable answer. */
typedef struct Answer {
  int answered;
  uint32_t status;
  char version[kTextBytes];
  int items;
} Answer;

/* One scripted invocation: prepare, start, finish, with the command as a
 * fresh descriptor handle. Returns the start selector's result. */
static int16_t Invoke(const char* action, const char* sharpness, Answer* answer) {
  unsigned char* r = gRecord;
  /* Wiped for each invocation, so nothing the module stored in the record survives except the
     parameters handle put back below. */
  memset(r, 0, sizeof gRecord);
  PutProc(r, kAbortProc, (AnyProc)TestAbort);
  PutProc(r, kProgressProc, (AnyProc)Progress);
  PutPtr(r, kParameters, gParametersHandle);
  /* The height comes first: the size is a point with its vertical coordinate before the horizontal
     one. */
  PutI16(r, kImageSize, (int16_t)gDocument.height);
  PutI16(r, kImageSize + 2, (int16_t)gDocument.width);
  PutI16(r, kPlanes, 3);
  PutI16(r, kFilterRect + kBottom, (int16_t)gDocument.height);
  PutI16(r, kFilterRect + kRight, (int16_t)gDocument.width);
  /* Both limits start non-zero so that the check after prepare can tell that the module itself set
     them to 0. */
  PutI32(r, kMaxSpace, 1 << 28);
  PutI32(r, kBufferSpace, 1 << 20);
  PutPtr(r, kBufferProcs, gBufferProcs);
  PutPtr(r, kHandleProcs, gHandleProcs);
  PutProc(r, kAdvanceState, (AnyProc)AdvanceState);
  r[kSupportsAbsolute] = 1;
  PutPtr(r, kDescriptorParameters, gDescriptorParameters);
  PutPtr(r, kSSPBasic, gBasicSuite);
  PutI32(r, kDepth, 8);

  RawDescriptor* command = NewDescriptor();
  PutEnumerated(command, Code("Act "), Code("TAct"), Code(action));
  /* Without a sharpness the key is left out altogether, which leaves the choice of default to the
     module. */
  if (sharpness != NULL) PutEnumerated(command, Code("Ksrp"), Code("TShr"), Code(sharpness));
  RawHandle* commandHandle = NULL;
  /* The handle holds a copy of the descriptor's bytes, so the descriptor can be freed at once. */
  AsHandle(command, &commandHandle);
  Free(command);
  memset(gDescriptorParameters, 0, sizeof gDescriptorParameters);
  PutPtr(gDescriptorParameters, kDescriptorHandle, commandHandle);

  int16_t result = 0;
  gEntry(kPrepare, r, &gData, &result);
  Check(result == kNoErr, "prepare succeeds");
  Check(GetI32(r, kBufferSpace) == 0 && GetI32(r, kMaxSpace) == 0,
        "prepare answers bufferSpace and maxSpace 0");
  /* Kept apart from the results of prepare and finish, because this is the one the caller gets
     back. */
  int16_t started = 0;
  gEntry(kStart, r, &gData, &started);
  /* No AdvanceState call need follow the last band, so whatever is still outstanding is taken in
     here, before anyone looks at the document. */
  CommitBand();
  /* The module does all its work inside start and asks for nothing more. */
  Check(RectZero(r, kInRect) && RectZero(r, kOutRect), "inRect and outRect cleared");
  result = 0;
  gEntry(kFinish, r, &gData, &result);
  /* Read back because the module may have created or replaced the handle; the next invocation
     hands it in again. */
  gParametersHandle = GetPtr(r, kParameters);

  RawHandle* field = GetPtr(gDescriptorParameters, kDescriptorHandle);
  memset(answer, 0, sizeof *answer);
  /* A field that still holds the command's handle means no answer. When the module replaces it,
     the command's handle is the module's to dispose of, and one left over shows in main's final
     count of live handles. */
  if (field != NULL && field != commandHandle) {
    RawDescriptor* out = NULL;
    answer->answered = HandleToDescriptor(field, &out) == kNoErr;
    if (answer->answered) {
      uint32_t type = 0;
      GetEnumerated(out, Code("Rslt"), &type, &answer->status);
      Check(type == Code("TRsl"), "the status is of type \"TRsl\"");
      Item* version = Find(out, Code("KVrs"));
      /* Fits without a length check: both texts have kTextBytes of room, and PutString accepts no
         longer ones. */
      if (version != NULL) strcpy(answer->version, version->text);
      answer->items = out->count;
      Free(out);
    }
  }
  /* Disposes of whatever the field holds, the answer or an unanswered command. */
  if (field != NULL) DisposeHandle(field);
  Check(gLockedHandles == 0 && gLockedBuffers == 0, "nothing left locked");
  /* Counts the descriptors made here as well as the module's, so it has to come after the answer's
     descriptor is freed. */
  Check(gLiveDescriptors == 0, "every descriptor object freed");
  return started;
}

/* `items` is the exact number of keys: 2 for "GVrs", which adds the version to the status, and 1
   for the two steps. */
static void ExpectOK(const Answer* answer, int items) {
  Check(answer->answered, "an answer in the descriptor field");
  Check(answer->status == Code("OK  "), "the answer's status is \"OK  \"");
  Check(answer->items == items, "the answer holds its keys and no others");
}

/* ---- The engine's own result ------------------------------------------------------------ */

/* EngineReference.cpp: the engine called directly, Kaiser window, 3
 * channels, packed rows. 0 on success. */
int VelbrookEngineResize(const unsigned char* source, int32_t width, int32_t height,
                         unsigned char* out, int32_t newWidth, int32_t newHeight,
                         int32_t baseRadius, double kaiserBeta);

/* The kernel the module chooses: beta and radius per sharpness, radius 6
 * whenever the width grows beyond 100 percent (computed in single
 * precision and truncated). */
static void KernelFor(const char* sharpness, int32_t width, int32_t newWidth, int32_t* radius,
                      double* beta) {
  /* The width alone decides. Going from 37 x 45 to 30 x 61 gives 30 / 37 = 81 percent, so "Nrml"
     keeps radius 4 although the height grows; going to width 74 gives 200. */
  const int32_t percent = (int32_t)((float)newWidth / (float)width * 100.0f);
  if (strcmp(sharpness, "Smth") == 0) {
    *beta = 12.0;
    *radius = 3;
  } else if (strcmp(sharpness, "Srpr") == 0) {
    *beta = 5.0;
    *radius = 6;
  } else {
    *beta = 10.0;
    *radius = 4;
  }
  /* Comes after the choice by sharpness because it overrides the radius and leaves beta alone:
     "Nrml" at 200 percent is radius 6 with beta 10. */
  if (percent > 100) *radius = 6;
}

/* Makes a packed RGB test image that the caller frees. The fixed seed gives the same image on
   every run. */
static unsigned char* Pattern(int32_t width, int32_t height) {
  unsigned char* pixels = malloc((size_t)width * (size_t)height * 3);
  uint32_t state = 12345;
  for (size_t i = 0; i < (size_t)width * (size_t)height * 3; ++i) {
    state = state * 1103515245u + 12345u;
    /* Smooth gradients with noise on top, so every kernel's lobes matter. */
    const size_t pixel = i / 3, x = pixel % (size_t)width, y = pixel / (size_t)width;
    /* The top four bits of the state add noise of 0 to 15. The sum wraps at 256, which puts hard
       edges between the gradients: x 36, y 44, blue gives 252 + 132 + 120 = 504, stored as 248
       before noise. */
    pixels[i] = (unsigned char)((x * 7 + y * 3 + (i % 3) * 60 + (state >> 28)) & 0xFF);
  }
  return pixels;
}

/* ---- The script ------------------------------------------------------------------------- */

typedef struct Case {
  const char* sharpness; /* NULL: the command gives none, "Nrml" applies */
  int32_t newWidth, newHeight;
} Case;

/* Asks for the version, then runs the two steps for several sizes and compares each result with
   the engine's. Every case starts again from the same source, because the one before has resized
   and overwritten the document. */
static void ScriptedResize(void) {
  enum { kWidth = 37, kHeight = 45 };
  unsigned char* source = Pattern(kWidth, kHeight);
  Answer answer;

  gStep = "GVrs";
  SetDocument(kWidth, kHeight, source);
  Check(Invoke("GVrs", NULL, &answer) == kNoErr, "result 0");
  ExpectOK(&answer, 2);
  Check(strcmp(answer.version, "2.01") == 0, "the version text \"2.01\"");

  /* Reductions, an enlargement, a change of aspect, across several bands. */
  const Case cases[] = {
      {"Smth", 20, 24}, {"Nrml", 30, 61}, {"Srpr", 19, 22}, {NULL, 74, 50}, {"Srpr", 53, 45},
  };
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    const Case* k = &cases[c];
    const char* sharpness = k->sharpness != NULL ? k->sharpness : "Nrml";
    char step[64];
    snprintf(step, sizeof step, "%s %dx%d", sharpness, (int)k->newWidth, (int)k->newHeight);
    /* Points into this iteration's local buffer, so gStep has to be set again before any check
       that runs after the iteration ends. */
    gStep = step;

    SetDocument(kWidth, kHeight, source);
    const int progressBefore = gProgressCalls;
    Check(Invoke("Stp1", NULL, &answer) == kNoErr, "Stp1 result 0");
    ExpectOK(&answer, 1);
    /* The counter runs over the whole program, hence the difference; 45 source rows should give 45
       calls. */
    Check(gProgressCalls - progressBefore == kHeight, "one progress call per captured row");
    Check(gLiveBuffers == 1, "Stp1 holds one buffer, the capture");

    /* The new document is blank, so a match with the engine can only come from what Stp2 writes. */
    SetDocument(k->newWidth, k->newHeight, NULL);
    /* Passes the case's own value, NULL included, while the expected kernel below uses "Nrml" in
       its place: this is what tests the module's default. */
    Check(Invoke("Stp2", k->sharpness, &answer) == kNoErr, "Stp2 result 0");
    ExpectOK(&answer, 1);
    Check(gLiveBuffers == 0, "Stp2 consumes the capture");

    int32_t radius = 0;
    double beta = 0;
    KernelFor(sharpness, kWidth, k->newWidth, &radius, &beta);
    unsigned char* expected = malloc((size_t)k->newWidth * (size_t)k->newHeight * 3);
    Check(VelbrookEngineResize(source, kWidth, kHeight, expected, k->newWidth, k->newHeight,
                               radius, beta) == 0,
          "the engine resizes");
    Check(DocumentEquals(expected), "the document equals the engine's output");
    free(expected);
  }
  free(source);
}

/* What the module reports beyond a plain resize, read from the result slot
 * the host hands in. */
static void Refusals(void) {
  Answer answer;
  unsigned char* source = Pattern(12, 30);

  gStep = "Stp2 without a capture";
  SetDocument(12, 30, NULL);
  /* Depends on the step before: the last Stp2 of ScriptedResize has consumed its capture, so none
     is held here. */
  Check(Invoke("Stp2", "Nrml", &answer) == kFilterBadParameters, "filterBadParameters");
  /* The answer still says "OK  " although the result slot carries an error: the two are reported
     separately. */
  ExpectOK(&answer, 1);

  gStep = "cancel in Stp1";
  SetDocument(12, 30, source);
  /* Earlier invocations have advanced the counter, so it restarts here for gAbortAt to count from
     this Stp1. */
  gAborts = 0;
  gAbortAt = 3;
  Check(Invoke("Stp1", NULL, &answer) == kUserCanceled, "userCanceledErr");
  Check(gLiveBuffers == 0, "a cancelled capture holds no buffer");

  gStep = "cancel in Stp2";
  /* Cancellation is off for this Stp1, since the cancelled render needs a complete capture to
     release. */
  gAbortAt = 0;
  Check(Invoke("Stp1", NULL, &answer) == kNoErr, "Stp1 result 0");
  SetDocument(24, 60, NULL);
  gAborts = 0;
  gAbortAt = 2; /* at the second band */
  Check(Invoke("Stp2", "Smth", &answer) == kUserCanceled, "userCanceledErr");
  Check(gLiveBuffers == 0, "a cancelled render releases the capture");
  gAbortAt = 0;
  free(source);
}

/* ---- Loading -------------------------------------------------------------------------- */

#ifdef _WIN32
static HMODULE gModule;
static int Load(const char* file) {
  gModule = LoadLibraryA(file);
  if (gModule == NULL) return 0;
  FARPROC entry = GetProcAddress(gModule, "PluginMain");
  /* The cast goes by way of the generic function type, as one function pointer type may be
     converted to another and back. */
  gEntry = (PluginMainProc)(AnyProc)entry;
  return gEntry != NULL;
}
static void Unload(void) { FreeLibrary(gModule); }
#else
static void* gModule;
static int Load(const char* file) {
  /* RTLD_NOW resolves the module's symbols at once, so an unresolved one fails here and not in the
     middle of a step. RTLD_LOCAL keeps its symbols out of the lookup for libraries loaded later. */
  gModule = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (gModule == NULL) return 0;
  void* entry = dlsym(gModule, "PluginMain");
  /* Copied as bytes because standard C defines no conversion from the object pointer dlsym returns
     to a function pointer. */
  if (entry != NULL) memcpy(&gEntry, &entry, sizeof gEntry);
  return gEntry != NULL;
}
static void Unload(void) { dlclose(gModule); }
#endif

/* Exits with 2 for wrong usage and 1 for a failed load or check. The order matters: tables before
   loading, the suite's release checked after unloading, and the handle records freed last. */
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s MODULE\n", argv[0]);
    return 2;
  }
  BuildTables();
  if (!Load(argv[1])) {
    fprintf(stderr, "FAIL: cannot load %s or find PluginMain in it\n", argv[1]);
    return 1;
  }
  ScriptedResize();
  Refusals();

  gStep = "unload";
  Check(gHeldSuites == 1, "the scripting suite acquired once and kept");
  Unload();
  Check(gHeldSuites == 0, "the scripting suite released at unload");
  Check(gTrapsReached == 0, "no routine outside the module's eight was called");
  /* The host keeps the parameters handle; nothing else may be left. */
  Check(gLiveHandles == (gParametersHandle != NULL), "only the parameters handle is left");
  Check(gLiveBuffers == 0, "no buffer is left");
  free(gDocument.pixels);
  ForgetHandles();
  if (gFailures != 0) {
    fprintf(stderr, "%d check(s) failed\n", gFailures);
    return 1;
  }
  printf("the module ran the whole scripted resize through the published layout\n");
  return 0;
}
