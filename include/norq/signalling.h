#pragma once

/// \file
/// All that a host needs. Start at `norq::signalling::Service`.
///
/// Threads. The library does its network work on threads of its own, but calls the host on one thread only, the main
/// thread (see main_thread.h). The host makes every call from that thread too, unless a declaration says otherwise.
///
/// Callbacks. A callback, slot or hook may call any operation, `Service::destroy` included. It may also throw: the
/// exception leaves through the call that ran it, usually `runMainThreadTasks`, and the library stays usable.

#include <norq/account_info.h>
#include <norq/client.h>
#include <norq/configure.h>
#include <norq/main_thread.h>
#include <norq/request.h>
#include <norq/result.h>
#include <norq/service.h>
#include <norq/sig.h>
