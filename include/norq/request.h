#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <norq/export.h>
#include <norq/result.h>

namespace norq::base {

/// How one request is run. A value above its limit ends the request with type 9 and code -12.
struct RequestOption {
  /// How often the request is sent again after a link failure or a late answer; at most 30, and a negative number
  /// counts as 1. The server may then see it more than once.
  int32_t retryCount = 0;
  /// The limit for the whole request in milliseconds, at most 600000. It can only shorten the library's own limit of
  /// 20 s for each try; 0 or less leaves that as it is.
  int32_t timeout = 0;
  /// No answer is expected: the request succeeds as soon as the link has taken it, which is no proof of delivery.
  bool sendOnly = false;
};

/// The handle of a running request. The library owns it; it is valid until the request's `onTaskEnd` returns or the
/// service is destroyed. Main thread only.
class NORQ_EXPORT RequestTask {
 public:
  virtual ~RequestTask() = default;

  /// The id that `Client::cancel` takes. Unlike the handle, it is safe to keep after the end.
  [[nodiscard]] virtual uint32_t taskId() const = 0;

  /// Withdraws the request from the link without ending it: it is held until `Client::cancel` or the end of the
  /// service. `Client::cancel` alone does both.
  virtual void stop() = 0;

  /// The sender's own. The library neither reads nor frees it.
  void* userData = nullptr;
};

/// A request, as the host implements it for `Client::send`. All four operations are called on the main thread.
class NORQ_EXPORT IRequestContext {
 public:
  virtual ~IRequestContext() = default;

  /// The bytes to send. Called once, inside `Client::send`.
  virtual std::string serialize() = 0;

  /// The bytes of a successful answer, valid during the call; `onTaskEnd` follows. Returns whether they could be read,
  /// which does not change the result that `onTaskEnd` gets.
  virtual bool onResponse(const char* data, size_t length) = 0;

  /// The request's end. Called exactly once, unless the service is destroyed first.
  virtual void onTaskEnd(RequestTask* /*task*/, const Result& /*result*/) {}

  /// Copied once, inside `Client::send`.
  virtual RequestOption& option() = 0;
};

}  // namespace norq::base
