#pragma once

#include <functional>

namespace trelm::test
{
/** Heap allocations (operator new) made on this thread while the work runs. The unit test program
    counts them through its own operator new (AllocationTest.cpp). */
long allocationsOnThisThreadDuring (const std::function<void()>& work);
} // namespace trelm::test
