#pragma once
// Per-thread execution state: the heap a group runs in, the arena closures
// and messages live in, and bookkeeping of which layers have run. All of it
// is sized on the first execution of a group and reused afterwards, so later
// executions do not allocate.

#include <memory>
#include <string>
#include <vector>

#include "shadinglang/runtime/oslexec.h"
#include "shadinglang/runtime/program.h"

namespace OSL {
namespace pvt {

// Bump allocator whose blocks survive reset().
class Arena {
public:
    // Inline while the current block has room: closure trees take one call
    // per node.
    void* alloc(size_t size, size_t align = 16)
    {
        size_t start = (m_used + align - 1) & ~(align - 1);
        if (start + size <= m_room) {
            m_used = start + size;
            return m_current + start;
        }
        return alloc_in_next_block(size, align);
    }
    void reset()
    {
        m_block = 0;
        m_used = 0;
        enter_block();
    }

private:
    void* alloc_in_next_block(size_t size, size_t align);
    // Caches the current block's start and size (none past the last).
    void enter_block()
    {
        m_current = m_block < m_blocks.size() ? m_blocks[m_block].get() : nullptr;
        m_room = m_block < m_blocks.size() ? m_sizes[m_block] : 0;
    }

    static constexpr size_t BlockSize = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::vector<size_t> m_sizes;
    size_t m_block = 0, m_used = 0;
    char* m_current = nullptr;
    size_t m_room = 0;
};

// XML documents and query results a context has looked up (dict_* ops).
class Dictionary;
struct DictionaryDeleter {
    void operator()(Dictionary* d) const;
};

struct Message {
    ustring name;
    OperandType type;
    void* data = nullptr;   // in the arena; null until set
    size_t size = 0;
    int layer = -1;
    ustring sourcefile;
    int sourceline = 0;
    bool queried = false;   // read (and missing) before it was set
};

}  // namespace pvt

struct PerThreadInfo {
    int unused = 0;
};

class ShadingContext {
public:
    explicit ShadingContext(ShadingSystemImpl& ss, PerThreadInfo* ti) : m_ss(ss), m_threadinfo(ti) {}

    ShadingSystemImpl& shadingsys() const { return m_ss; }
    PerThreadInfo* threadinfo() const { return m_threadinfo; }
    char* heap() { return m_heap.data(); }
    void prepare(const ShaderGroup& group);  // sizes everything for this group

    const ShaderGroup* group() const { return m_group; }
    pvt::Arena& arena() { return m_arena; }
    std::vector<pvt::Message>& messages() { return m_messages; }
    std::vector<uint8_t>& layer_state() { return m_layerstate; }
    std::vector<uint8_t>& conn_done() { return m_conndone; }
    std::string& scratch() { return m_scratch; }
    // Created on first use; kept for the context's life so that later
    // lookups of the same query are answered from its cache.
    pvt::Dictionary& dictionary();
    ShaderGlobals* globals() const { return m_globals; }
    // Points this context has shaded with its current group.
    long long count_run() { return ++m_runs; }
    // Counted here, not in the shading system, so that threads shading at
    // once do not share a counter's cache line.
    void count_execution() { ++m_executions; }
    long long executions() const { return m_executions; }
    void set_globals(ShaderGlobals* sg) { m_globals = sg; }

private:
    void resize_for(const ShaderGroup& group);

    ShadingSystemImpl& m_ss;
    PerThreadInfo* m_threadinfo;
    const ShaderGroup* m_group = nullptr;
    std::vector<char, std::allocator<char>> m_heap;
    std::vector<uint8_t> m_layerstate;
    std::vector<uint8_t> m_conndone;
    std::vector<pvt::Message> m_messages;
    pvt::Arena m_arena;
    std::string m_scratch;
    std::unique_ptr<pvt::Dictionary, pvt::DictionaryDeleter> m_dictionary;
    ShaderGlobals* m_globals = nullptr;
    long long m_runs = 0;
    long long m_executions = 0;
};

}  // namespace OSL
