#pragma once

// For the platform layer only.

#include <sys/socket.h>

#include "platform/address.h"

namespace norq::platform {

/// An address of another family than IPv4 and IPv6 gives the family `kNone`.
Endpoint FromNative(const sockaddr& address);

/// Returns the length of what it wrote; 0 for the family `kNone`.
socklen_t ToNative(const Endpoint& endpoint, sockaddr_storage& address);

int ToNative(AddressFamily family);

}  // namespace norq::platform
