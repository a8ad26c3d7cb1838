#pragma once
// A set of addresses, for the records of snap and warp: open addressing, emptied by starting a new
// generation, so that the storage of one record serves the next without being cleared or given
// back. The addresses are compared, never followed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Rivel {

class AddressSet {
public:
    void clear() {
        m_count = 0;
        if (++m_generation == 0) {
            for (Slot& s : m_slots) s.generation = 0;
            m_generation = 1;
        }
    }
    // Empties the set and gives its storage back.
    void release() {
        std::vector<Slot>().swap(m_slots);
        m_count = 0;
        m_generation = 1;
    }
    bool contains(const void* p) const {
        if (m_count == 0) return false;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = slotOf(p) & mask;; i = (i + 1) & mask) {
            const Slot& s = m_slots[i];
            if (s.generation != m_generation) return false;
            if (s.address == p) return true;
        }
    }
    // True when p was not in the set yet.
    bool insert(const void* p) {
        if (2 * (m_count + 1) > m_slots.size()) grow();
        const size_t mask = m_slots.size() - 1;
        for (size_t i = slotOf(p) & mask;; i = (i + 1) & mask) {
            Slot& s = m_slots[i];
            if (s.generation != m_generation) {
                s = {p, m_generation};
                ++m_count;
                return true;
            }
            if (s.address == p) return false;
        }
    }

private:
    struct Slot {
        const void* address;
        std::uint32_t generation;
    };
    static size_t slotOf(const void* p) {
        std::uint64_t x = std::uint64_t(reinterpret_cast<std::uintptr_t>(p)) >> 3;
        x *= 0x9E3779B97F4A7C15ull;
        return size_t(x ^ (x >> 32));
    }
    void grow() {
        std::vector<Slot> old(std::max<size_t>(64, 2 * m_slots.size()), Slot{nullptr, 0});
        old.swap(m_slots);
        const std::uint32_t generation = m_generation;
        m_count = 0;
        m_generation = 1;
        for (Slot& s : m_slots) s.generation = 0;
        for (const Slot& s : old)
            if (s.generation == generation) insert(s.address);
    }
    std::vector<Slot> m_slots;
    size_t m_count = 0;
    std::uint32_t m_generation = 1;
};

} // namespace Rivel
