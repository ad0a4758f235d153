#pragma once
// Memory for many objects of one size and alignment, in slabs of a few dozen laid end to end.
//
// glibc serves an over-aligned allocation by cutting an aligned piece out of a larger block and
// freeing what is left on either side: for the registry's chassis records (cache-line aligned) that
// left a free sliver of 100-250 bytes beside every record, 8-15 MB at 65,535 chassis that nothing
// else of that size came to use. Slabs keep the records together; a freed slot is reused by the next
// object, and the slabs go back to the heap with the pool.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class tSlabPool {
 public:
  // Objects of `size` bytes aligned to `align` (a power of two); `perSlab` of them to a slab.
  tSlabPool(size_t size, size_t align, size_t perSlab = 64);
  tSlabPool(const tSlabPool&) = delete;
  tSlabPool& operator=(const tSlabPool&) = delete;

  // Room for one object; throws std::bad_alloc when the heap has none.
  void* take();
  // Gives back room that take() handed out.
  void give(void* p) noexcept;

  size_t slabs() const;
  size_t slotsFree() const;

 private:
  struct tFree {
    void operator()(std::byte* p) const noexcept;
  };

  const size_t fstride;  // size rounded up to the alignment
  const size_t falign;
  const size_t fperSlab;
  mutable std::mutex flock;  // guards what follows
  std::vector<std::unique_ptr<std::byte, tFree>> fslabs;
  std::vector<void*> ffree;
};
