#pragma once

#include <cstdint>

// The bodies of the transport's packet hooks, which make it speak the access-point protocol, are in packet_hooks.cc.

namespace norq::signalling {

/// 0 leaves the interval to the long link. Any thread.
void setLonglinkHeartbeatInterval(uint32_t milliseconds);

/// A login answer's interval in milliseconds, held to what an alarm can take.
uint32_t heartbeatIntervalMs(uint32_t seconds);

}  // namespace norq::signalling
