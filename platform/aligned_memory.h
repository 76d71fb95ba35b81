#pragma once
// Aligned buffers for unbuffered device reads. Windows has no std::aligned_alloc (its free cannot
// release them): _aligned_malloc and _aligned_free there.

#include <cstddef>
#include <cstdlib>
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace palisade {

// `size` is rounded up to a multiple of `alignment`; nullptr when there is no memory.
[[nodiscard]] inline void* AlignedAlloc(std::size_t alignment, std::size_t size) {
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
#if defined(_WIN32)
  return _aligned_malloc(rounded, alignment);
#else
  return std::aligned_alloc(alignment, rounded);
#endif
}

inline void AlignedFree(void* p) {
#if defined(_WIN32)
  _aligned_free(p);
#else
  std::free(p);
#endif
}

struct AlignedDeleter {
  void operator()(void* p) const { AlignedFree(p); }
};

}  // namespace palisade
