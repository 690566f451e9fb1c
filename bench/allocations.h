#pragma once

#include <cstddef>

namespace norq::bench {

/// How often the calling thread has used `operator new`.
size_t AllocationCount();

}  // namespace norq::bench
