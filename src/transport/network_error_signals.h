#pragma once

// Every network report of the two links, fired on the transport's queue thread just before its upcall.

#include <cstdint>
#include <string>

#include <boost/signals2/signal.hpp>

#include "runtime/no_destructor.h"
#include "transport/error_codes.h"

namespace norq::transport {

inline auto& LongLinkNetworkErrorSignal() {
  using Slot = void(ErrCmdType kind, int code, const std::string& ip, uint16_t port);
  static NoDestructor<boost::signals2::signal<Slot>> signal;
  return *signal;
}

inline auto& ShortLinkNetworkErrorSignal() {
  using Slot = void(ErrCmdType kind, int code, const std::string& ip, const std::string& host, uint16_t port);
  static NoDestructor<boost::signals2::signal<Slot>> signal;
  return *signal;
}

}  // namespace norq::transport
