#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "queue/message.h"
#include "runtime/auto_buffer.h"
#include "transport/connect_profile.h"
#include "transport/error_codes.h"

namespace norq::transport {

class LongLink;

/// A whole packet or, with another type than `kEctOK`, the failure with which a connection ended.
struct LinkResponse {
  ErrCmdType type;
  int code;
  uint32_t cmdid;
  uint32_t taskid;
  AutoBuffer body;
  AutoBuffer extension;
  std::shared_ptr<const ConnectProfile> profile;

  bool IsPush() const;
};

/// Carries the long link's notices, in order, from the link's thread to a queue. Used on that queue's thread.
class LinkNoticeRelay {
 public:
  class Listener {
   public:
    virtual void __OnSend(uint32_t taskid) = 0;
    virtual void __OnRecv(uint32_t taskid, size_t cached_size, size_t total_size) = 0;
    /// May destroy the relay when it is given a push.
    virtual void __OnResponse(const LinkResponse& response) = 0;

   protected:
    ~Listener() = default;
  };

  /// `handler` must be released before the relay or the listener goes.
  LinkNoticeRelay(Listener& listener, const MessageQueue::HandlerId_t& handler)
      : listener_(listener), handler_(handler) {}

  /// Takes the link's three callbacks. The relay must outlive the link.
  void ListenTo(LongLink& link);

  /// Drops the notices that are still on their way, except for pushes: a retry fetches a response again, but nobody
  /// repeats a push.
  void Cancel() { ++epoch_; }

  /// True from the moment a connection has failed until its notice has been handled or dropped. A task that is sent
  /// meanwhile would travel on the next connection, and be hit by that notice.
  bool IsFailureOnItsWay() const { return failures_on_their_way_ != 0; }

 private:
  /// `deliver` runs on the queue, and is told whether the notice has been cancelled since.
  template <class Deliver>
  void Post(const char* name, Deliver deliver);
  void DeliverResponse(const LinkResponse& response, bool cancelled);

  Listener& listener_;
  const MessageQueue::HandlerId_t handler_;
  std::atomic<uint64_t> epoch_{0};
  std::atomic<int> failures_on_their_way_{0};
};

}  // namespace norq::transport
