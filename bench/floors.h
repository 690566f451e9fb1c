#pragma once

// What the work would cost if the library itself cost nothing.

#include <cstddef>
#include <string_view>

namespace norq::bench {

/// The median time of a payload's round trip through bare threads: main, queue, link, a socket to an echo, and back.
double HopsMicros(size_t round_trips);

/// The time that raw deflate takes for all of `lines` at level 9, with a sync flush after each.
double ZlibMicros(std::string_view lines);

}  // namespace norq::bench
