// See page_memory.h.
#include "platform/page_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qm {

void keep_page_memory()
{
#if defined(__GLIBC__)
    // 32 MB is the largest threshold glibc takes (half its thread heap).
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
#endif
}

void release_page_memory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace qm
