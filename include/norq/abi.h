#pragma once

/// \file
/// The interface passes the standard library's strings, functions and containers by value, so a host is compiled
/// against the same standard library, in the same mode, as the library was: libstdc++ with its C++11 string ABI and
/// without its debug containers. A mismatch stops here, at compile time, instead of as a failed link or a crash.

#include <cstddef>  // Defines the standard library's configuration macros tested below.

#if !defined(__GLIBCXX__)
#error "norq is built with libstdc++: compile the host with libstdc++ too, not with libc++ (-stdlib=libc++)."
#elif !_GLIBCXX_USE_CXX11_ABI
#error "norq uses libstdc++'s C++11 string ABI: remove -D_GLIBCXX_USE_CXX11_ABI=0 from the host's flags."
#endif

#if defined(_GLIBCXX_DEBUG)
#error \
    "norq's signals share standard containers with the library, and _GLIBCXX_DEBUG changes their layout: build the host without it; -D_GLIBCXX_ASSERTIONS keeps the layout and still checks bounds and preconditions."
#endif
