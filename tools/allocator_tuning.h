#pragma once
// Detection frees and allocates the same large per-frame buffers (pyramid
// levels, level buffers) on every frame. By default the C library returns
// blocks of that size to the system and the next frame starts on fresh
// pages, each zeroed by the kernel on first touch. A program that detects on
// many frames keeps freed memory for reuse instead: blocks up to 32 MiB come
// from the heap and the heap is not trimmed below 1 GiB. Results do not
// change; only where the memory comes from.
#include <malloc.h>

namespace zelnor {

inline void keep_freed_memory_for_reuse() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest the C library accepts
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

}  // namespace zelnor
