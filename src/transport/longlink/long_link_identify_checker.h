#pragma once

#include <cstdint>

#include "runtime/auto_buffer.h"

namespace norq::transport {

/// Lets the application prove its identity on a fresh connection, with a request that goes out in place of a heartbeat.
/// Used on the long link's thread.
class LongLinkIdentifyChecker {
 public:
  /// Asks the application, until it counts the connection as identified. True when `buffer` holds a request to send.
  bool GetIdentifyBuffer(AutoBuffer& buffer, uint32_t& cmdid);
  /// Names the request whose reply is awaited.
  void SetTaskId(uint32_t taskid) { taskid_ = taskid; }
  bool IsIdentifyResp(uint32_t cmdid, uint32_t taskid, const AutoBuffer& body, const AutoBuffer& extension) const;
  /// Hands the reply to the application, and answers whether it was accepted.
  bool OnIdentifyResp(const AutoBuffer& body);
  /// For a new connection.
  void Reset() { *this = {}; }

 private:
  bool has_checked_ = false;
  uint32_t taskid_ = 0;     ///< 0 while no request is in flight.
  AutoBuffer hash_buffer_;  ///< The application hands it out with the request and gets it back with the reply.
};

}  // namespace norq::transport
