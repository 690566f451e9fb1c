#pragma once

#include <cstdint>
#include <string>

#include "queue/message.h"
#include "runtime/auto_buffer.h"
#include "transport/connect_profile.h"
#include "transport/error_codes.h"
#include "transport/shortlink/callback_holder.h"
#include "transport/task_record.h"

namespace norq::transport {

class NetSource;

/// One attempt of a short-link task, as the task manager sees it. Everything here is called on the queue that the link
/// was made for. Destroying the link cancels the attempt, without a report, and waits for its thread.
///
/// Posted callbacks have the message kind `MessageQueue::KindOf(worker)`. One may run after its link is gone, so
/// `worker` is only a key.
class ShortLinkInterface {
 public:
  virtual ~ShortLinkInterface() = default;

  /// Takes both buffers over and starts the attempt. Called once, after the callbacks are set.
  virtual void SendRequest(AutoBuffer& body, AutoBuffer& extension) = 0;
  /// What the attempt has published so far.
  virtual ConnectProfile Profile() const { return {}; }

  /// A candidate address, or the whole attempt, failed. `line` tells the reporting places apart.
  CallbackHolder<void(int line, ErrCmdType kind, int code, const std::string& ip, const std::string& host,
                      uint16_t port)>
      OnNetworkReport{this};
  /// The attempt has ended; called at most once. Success is (`kEctOK`, 200).
  CallbackHolder<void(ShortLinkInterface* worker, ErrCmdType kind, int status, AutoBuffer& body, AutoBuffer& extension,
                      bool cancel_retry, ConnectProfile& profile)>
      OnResponse{this};
  /// The connection stands and the request is about to be sent.
  CallbackHolder<void(ShortLinkInterface* worker)> OnSend{this};
  /// Response bytes have arrived. Both sizes count all bytes so far.
  CallbackHolder<void(ShortLinkInterface* worker, uint32_t cachedsize, uint32_t totalsize)> OnRecv{this};
};

/// The only way to make and end a short link. Nothing but a test assigns the entries.
namespace ShortLinkChannelFactory {

/// `net_source` must outlive the link.
extern ShortLinkInterface* (*Create)(MessageQueue::QueueId_t queue, NetSource& net_source, const Task& task,
                                     bool use_proxy);
extern void (*Destroy)(ShortLinkInterface* link);

}  // namespace ShortLinkChannelFactory
}  // namespace norq::transport
