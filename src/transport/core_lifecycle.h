#pragma once

// Builds and releases the process-wide `NetCore`, from any thread.
//
// A release waits until the core is gone, its tasks have ended and its last upcall has returned, even when another
// thread was using it just then. Only from within an upcall on a core's own queue does it not wait; upcalls on other
// threads must not release, because the core waits for those threads.

namespace norq::transport {

/// Does nothing when there is a core.
void BuildCore();
void ReleaseCore();
/// Both in turn. A `ReleaseCore` that is under way wins: nothing is built then.
void ReplaceCore();

}  // namespace norq::transport
