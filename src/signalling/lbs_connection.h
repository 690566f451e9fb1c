#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <norq/result.h>

#include "platform/environment.h"

namespace norq::signalling {

/// The TCP connection to the LBS, with the I/O thread that drives it. Its owner runs one operation at a time. Each
/// returns at once and ends with one call of `done` on the I/O thread; a look-up, each single connect and an exchange
/// are given 10 s. Errors are the numbers of platform/socket_error.h.
class LbsConnection {
 public:
  struct Connected {
    int error = 0;  ///< Of the last endpoint, when none connected.
    platform::Endpoint peer;
  };

  struct Answer {
    base::Result result;  ///< After a failure the connection is closed.
    std::string packet;   ///< Complete, when `result` is a success.
    /// The connection broke before any byte of the answer came back, as one does that the LBS closed while it was
    /// idle. Answers to other requests do not count.
    bool foundClosed = false;
  };

  /// Null, with `error` set, when the system has no thread or descriptor to spare.
  static std::unique_ptr<LbsConnection> create(int& error);

  /// Abandons the operation in flight at once, also a look-up that is stuck, and joins the I/O thread.
  virtual ~LbsConnection() = default;

  virtual void resolve(platform::ResolveQuery query, std::function<void(platform::Resolution)> done) = 0;
  /// Tries the endpoints in turn, until one connects.
  virtual void connect(std::vector<platform::Endpoint> endpoints, std::function<void(Connected)> done) = 0;
  /// Sends all of `request` and reads until its answer: the packet whose context reads as `seq` (`base::taskIdOf`), or
  /// one whose head cannot be read. Answers to other requests are skipped, and bytes that came before the request are
  /// dropped.
  virtual void exchange(std::string request, uint32_t seq, std::function<void(Answer)> done) = 0;
  /// Closes the socket.
  virtual void close() = 0;
};

}  // namespace norq::signalling
