#include "FreeMemory.h"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {
constexpr int kBigBlock = 1 << 20;
}

void keepHeapLean() {
#if defined(__GLIBC__)
  // Setting either value also turns glibc's adjustment of both off.
  mallopt(M_MMAP_THRESHOLD, kBigBlock);
  mallopt(M_TRIM_THRESHOLD, kBigBlock);
#endif
}

void giveBackFreeMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}
