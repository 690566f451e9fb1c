#pragma once

#include <cstddef>
#include <random>

namespace norq {

/// This thread's generator, for shuffles and spreads, not for keys. The host's `rand()` is never touched.
std::minstd_rand& RandomEngine();

/// Uniform in [0, bound); `bound` is not 0.
size_t RandomBelow(size_t bound);

}  // namespace norq
