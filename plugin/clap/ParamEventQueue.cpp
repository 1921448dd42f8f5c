/*
 * A fixed-size, lock-free queue of parameter events in which each slot carries a sequence number
 * telling whose turn it is. push claims a write position by compare-and-swap, so several threads
 * may push at once; pop advances readPos with a plain store, so it expects one consumer at a time.
 */
#include "plugin/clap/ParamEventQueue.h"

namespace trelm::clap
{

// Slot i starts free for write position i.
ParamEventQueue::ParamEventQueue() noexcept
{
    for (uint32_t i = 0; i < capacity; ++i)
        slots[i].sequence.store (i, std::memory_order_relaxed);
}

bool ParamEventQueue::push (const Event& e) noexcept
{
    uint32_t pos = writePos.load (std::memory_order_relaxed);
    for (;;)
    {
        // The mask selects a slot correctly only when capacity is a power of two.
        Slot& slot = slots[pos & (capacity - 1)];
        const uint32_t seq = slot.sequence.load (std::memory_order_acquire);
        // The signed difference keeps the comparison right after the counters wrap.
        const auto diff = (int32_t) (seq - pos);
        if (diff == 0)
        {
            // The slot is free for this position: claim the position, then fill the slot.
            if (writePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
            {
                slot.event = e;
                // pos + 1 marks the slot readable at read position pos.
                slot.sequence.store (pos + 1, std::memory_order_release);
                return true;
            }
        }
        else if (diff < 0)
        {
            return false; // the consumer has not freed this slot yet: full
        }
        else
        {
            // Another producer took this position first, so retry with the newest one.
            pos = writePos.load (std::memory_order_relaxed);
        }
    }
}

bool ParamEventQueue::pop (Event& out) noexcept
{
    const uint32_t pos = readPos.load (std::memory_order_relaxed);
    Slot& slot = slots[pos & (capacity - 1)];
    if ((int32_t) (slot.sequence.load (std::memory_order_acquire) - (pos + 1)) < 0)
        return false; // not written yet

    out = slot.event;
    // With capacity 8, slot 3 read at position 3 gets 11, freeing it for position 11 one lap
    // later.
    slot.sequence.store (pos + capacity, std::memory_order_release);
    readPos.store (pos + 1, std::memory_order_relaxed);
    return true;
}

} // namespace trelm::clap
