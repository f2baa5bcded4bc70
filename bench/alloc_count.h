// Counts the heap allocations the whole process makes: operator new in all
// its forms and malloc, calloc, realloc and the aligned allocators. Linking
// alloc_count.cpp into a binary replaces them there.
#pragma once

namespace alloccount {

// Allocations since the program started.
unsigned long allocations();

}  // namespace alloccount
