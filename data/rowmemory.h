#pragma once

#include <cstddef>
#include <memory_resource>
#include <vector>

// The memory of one opening's rows and values: handed out in order and given back all at
// once when the list closes, so a row costs no allocation of its own.
//
// It grows in blocks that double up to 2 MiB; from there on each block is one huge page,
// straight from the kernel and marked for transparent huge pages where the system has them.
// The first touch of every small page of fresh memory is a fault of its own: a list of
// 100,000 tickets touches about ten thousand, which on a virtual machine cost more than reading
// the tickets. A short list stays in small blocks from the ordinary heap.
class RowArena final : public std::pmr::memory_resource {
public:
    RowArena() = default;
    ~RowArena() override;
    RowArena(const RowArena &) = delete;
    RowArena &operator=(const RowArena &) = delete;

private:
    struct Block {
        void *base;
        std::size_t size;
        bool mapped;
    };

    void *do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void *, std::size_t, std::size_t) override {}  // all at once
    bool do_is_equal(const std::pmr::memory_resource &other) const noexcept override {
        return this == &other;
    }
    void grow(std::size_t atLeast);

    std::vector<Block> blocks_;
    char *next_ = nullptr;
    char *end_ = nullptr;
    std::size_t nextSize_ = std::size_t(16) << 10;
};
