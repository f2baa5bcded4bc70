// The allocation counter: replacements of operator new and the C allocators
// that count every heap allocation of the process.
#include "bench/alloc_count.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

// glibc's own allocator under its second names, so that the replacements
// below can count and then hand over.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

// Plain, not atomic: the measured calls run on one thread and a stray count
// from another thread can only make the figure worse, never hide one.
unsigned long counted = 0;

void* allocateOrThrow(size_t size) {
  void* pointer = __libc_malloc(size == 0 ? 1 : size);
  if (pointer == nullptr) {
    throw std::bad_alloc();
  }
  return pointer;
}

void* allocateAlignedOrThrow(size_t size, std::align_val_t alignment) {
  ++counted;
  void* pointer = __libc_memalign(static_cast<size_t>(alignment), size == 0 ? 1 : size);
  if (pointer == nullptr) {
    throw std::bad_alloc();
  }
  return pointer;
}

}  // namespace

namespace alloccount {

unsigned long allocations() { return counted; }

}  // namespace alloccount

extern "C" {

void* malloc(size_t size) {
  ++counted;
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  ++counted;
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
  ++counted;
  return __libc_realloc(pointer, size);
}

void* memalign(size_t alignment, size_t size) {
  ++counted;
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  ++counted;
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  ++counted;
  void* pointer = __libc_memalign(alignment, size);
  if (pointer == nullptr) {
    return ENOMEM;
  }
  *out = pointer;
  return 0;
}

void free(void* pointer) { __libc_free(pointer); }

}  // extern "C"

void* operator new(size_t size) {
  ++counted;
  return allocateOrThrow(size);
}

void* operator new[](size_t size) {
  ++counted;
  return allocateOrThrow(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept {
  ++counted;
  return __libc_malloc(size == 0 ? 1 : size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  ++counted;
  return __libc_malloc(size == 0 ? 1 : size);
}

void* operator new(size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow(size, alignment); }

void* operator new[](size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow(size, alignment); }

void operator delete(void* pointer) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer) noexcept { __libc_free(pointer); }
void operator delete(void* pointer, size_t) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer, size_t) noexcept { __libc_free(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { __libc_free(pointer); }
void operator delete(void* pointer, size_t, std::align_val_t) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer, size_t, std::align_val_t) noexcept { __libc_free(pointer); }
