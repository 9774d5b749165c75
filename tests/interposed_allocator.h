// The C library's allocator replaced by one that counts: malloc, calloc, realloc,
// posix_memalign, aligned_alloc, memalign and valloc call countAllocation() and forward to
// glibc's own entry points, so FFmpeg's, OpenCV's and the C++ library's allocations are seen
// too. Included by exactly one file of a test program, which defines countAllocation(); it must
// not allocate. Not for sanitizer builds, which replace the allocator themselves.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

void countAllocation();

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t align, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) {
    countAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    countAllocation();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
    countAllocation();
    return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
void* memalign(size_t align, size_t size) {
    countAllocation();
    return __libc_memalign(align, size);
}
void* aligned_alloc(size_t align, size_t size) {
    countAllocation();
    return __libc_memalign(align, size);
}
int posix_memalign(void** out, size_t align, size_t size) {
    if (align < sizeof(void*) || (align & (align - 1)) != 0) return EINVAL;
    countAllocation();
    void* p = __libc_memalign(align, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(size_t size) {
    countAllocation();
    return __libc_memalign(size_t(sysconf(_SC_PAGESIZE)), size);
}
}
