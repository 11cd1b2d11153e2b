#include "data/rowmemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace {

constexpr std::size_t hugePage = std::size_t(2) << 20;

std::size_t roundedUp(std::size_t bytes) {
    return (bytes + hugePage - 1) & ~(hugePage - 1);
}

// `size` bytes (a multiple of the huge page) starting on a huge page boundary.
void *mapAligned(std::size_t size) {
    // Mapped one huge page larger, then trimmed to the boundary at both ends.
    void *raw =
        mmap(nullptr, size + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + hugePage - 1) & ~std::uintptr_t(hugePage - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::uintptr_t end = start + size + hugePage;
    if (end > aligned + size)
        munmap(reinterpret_cast<void *>(aligned + size), end - (aligned + size));
    void *block = reinterpret_cast<void *>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(block, size, MADV_HUGEPAGE);  // a hint: without huge pages the block still works
#endif
    return block;
}

char *alignedUp(char *p, std::size_t alignment) {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    return p + ((alignment - address % alignment) % alignment);
}

}  // namespace

RowArena::~RowArena() {
    for (const Block &b : blocks_) {
        if (b.mapped)
            munmap(b.base, b.size);
        else
            ::operator delete(b.base);
    }
}

void *RowArena::do_allocate(std::size_t bytes, std::size_t alignment) {
    char *p = next_ ? alignedUp(next_, alignment) : nullptr;
    if (!p || std::size_t(end_ - p) < bytes) {
        grow(bytes + alignment);
        p = alignedUp(next_, alignment);
    }
    next_ = p + bytes;
    return p;
}

void RowArena::grow(std::size_t atLeast) {
    std::size_t size = std::max(nextSize_, atLeast);
    blocks_.reserve(blocks_.size() + 1);  // so that the block below is never lost
    Block block{nullptr, size, size >= hugePage};
    if (block.mapped) {
        block.size = roundedUp(size);
        block.base = mapAligned(block.size);
    } else {
        block.base = ::operator new(size);
    }
    blocks_.push_back(block);
    next_ = static_cast<char *>(block.base);
    end_ = next_ + block.size;
    nextSize_ = std::min(nextSize_ * 2, hugePage);
}
