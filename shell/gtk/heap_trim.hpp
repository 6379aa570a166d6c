#pragma once
// Gives the heap's free memory back to the system a moment after large
// blocks were used, so a burst of large messages does not leave the
// program bigger than it needs to be.
#include <cstddef>

namespace halvo::shell::gtk {

// Blocks from this size on count as large.
inline constexpr std::size_t kLargeBlock = std::size_t{1} << 20;

// Main thread. Trims the heap once a second has passed without another
// large block: back-to-back large calls keep reusing the heap's memory, and
// it is returned when they stop.
void trim_heap_soon();

}  // namespace halvo::shell::gtk
