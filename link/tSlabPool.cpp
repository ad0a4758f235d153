#include "tSlabPool.h"

#include <cstdlib>
#include <new>

tSlabPool::tSlabPool(size_t size, size_t align, size_t perSlab)
    : fstride((size + align - 1) / align * align), falign(align), fperSlab(perSlab) {}

void tSlabPool::tFree::operator()(std::byte* p) const noexcept {
  std::free(p);
}

void* tSlabPool::take() {
  std::lock_guard hold(flock);
  if (ffree.empty()) {
    auto* slab = static_cast<std::byte*>(std::aligned_alloc(falign, fstride * fperSlab));
    if (!slab) throw std::bad_alloc();
    fslabs.emplace_back(slab);
    ffree.reserve(fslabs.size() * fperSlab);  // every slot's room, so give() never allocates
    // Handed out from the slab's start, so a fleet's records follow one another in memory.
    for (size_t i = fperSlab; i-- > 0;) ffree.push_back(slab + i * fstride);
  }
  void* p = ffree.back();
  ffree.pop_back();
  return p;
}

void tSlabPool::give(void* p) noexcept {
  if (!p) return;
  std::lock_guard hold(flock);
  ffree.push_back(p);  // the room was reserved when its slab was made: no allocation here
}

size_t tSlabPool::slabs() const {
  std::lock_guard hold(flock);
  return fslabs.size();
}

size_t tSlabPool::slotsFree() const {
  std::lock_guard hold(flock);
  return ffree.size();
}
