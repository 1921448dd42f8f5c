#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace trelm::clap
{

/** Parameter changes made inside the plug-in (editor, presets, MIDI learn) on their way to the host.

    Any thread may push; one consumer pops (the audio thread in process, or the main thread in a
    params flush, never both at once). Lock-free and allocation-free: a bounded ring of slots, each
    with a sequence number that tells producers and the consumer whose turn the slot is. When the
    ring is full the newest change is dropped; the host still reads the current value on its next
    rescan.
*/
class ParamEventQueue
{
public:
    enum class Kind : uint8_t { value, gestureBegin, gestureEnd };

    struct Event
    {
        Kind kind = Kind::value;
        uint32_t paramIndex = 0;
        double plainValue = 0.0;
    };

    ParamEventQueue() noexcept;

    /** False when the ring is full. Any thread. */
    bool push (const Event& e) noexcept;

    /** False when empty. Consumer only. */
    bool pop (Event& out) noexcept;

    static constexpr uint32_t capacity = 1024; // a power of two

private:
    struct Slot
    {
        std::atomic<uint32_t> sequence { 0 };
        Event event;
    };

    std::array<Slot, capacity> slots;
    alignas (64) std::atomic<uint32_t> writePos { 0 };
    alignas (64) std::atomic<uint32_t> readPos { 0 };
};

} // namespace trelm::clap
