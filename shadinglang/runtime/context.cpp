/*
 * Slow path of the arena: it moves forward through blocks kept from earlier runs, and appends a
 * new block only when every remaining block is too small.
 */
#include "shadinglang/runtime/context.h"

namespace OSL::pvt {

void* Arena::alloc_in_next_block(size_t size, size_t align)
{
    for (;;) {
        if (m_block < m_blocks.size()) {
            size_t start = (m_used + align - 1) & ~(align - 1);
            if (start + size <= m_sizes[m_block]) {
                m_used = start + size;
                enter_block();
                return m_blocks[m_block].get() + start;
            }
            ++m_block;
            m_used = 0;
            continue;
        }
        // Being at least size + align, the new block always fits on the next pass.
        size_t n = std::max(BlockSize, size + align);
        m_blocks.emplace_back(new char[n]);
        m_sizes.push_back(n);
    }
}

}  // namespace OSL::pvt
