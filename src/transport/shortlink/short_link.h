#pragma once

#include <memory>
#include <optional>
#include <string>

#include "net/socket/select_breaker.h"
#include "platform/socket.h"
#include "queue/message_queue.h"
#include "runtime/thread.h"
#include "transport/address/resolver_pair.h"
#include "transport/link_packer_hooks.h"
#include "transport/proxy_route.h"
#include "transport/shortlink/http_exchange.h"
#include "transport/shortlink/short_link_interface.h"

namespace norq::transport {

/// Runs one attempt as one HTTP exchange, over a connection and on a thread of its own. It has no time-out beyond the
/// connect's: the task manager ends a slow attempt by destroying its link.
class ShortLink final : public ShortLinkInterface {
 public:
  /// The `line` of `OnNetworkReport`.
  enum ReportPlace : int { kCandidateFailed = 77, kCandidateOvertaken = 284, kAttemptFailed = 496 };

  ShortLink(MessageQueue::QueueId_t queue, NetSource& net_source, Task task, bool use_proxy);
  ~ShortLink() override;

  void SendRequest(AutoBuffer& body, AutoBuffer& extension) override;
  ConnectProfile Profile() const override { return profile_; }

 private:
  enum class Report { kNo, kYes };

  void __CancelAndWaitWorkerThread();
  /// On the worker it posts a copy to the queue.
  void __UpdateProfile(const ConnectProfile& profile);

  // These run on the worker, which has a profile of its own.

  void __Run();
  platform::Socket __RunConnect(ConnectProfile& profile);
  /// The proxy to go through; the default record for none.
  ProxySettings ChooseProxy(ConnectProfile& profile) const;
  void GatherCandidates(const ProxySettings& proxy, ConnectProfile& profile);
  /// Nothing when the attempt has ended for want of an address.
  std::optional<ProxyRoute> FindRoute(ConnectProfile& profile);
  platform::Socket Race(const ProxyRoute& route, ConnectProfile& profile);

  void __RunReadWrite(platform::SocketHandle sock, ConnectProfile& profile);
  AutoBuffer BuildRequest(const std::string& url, const ConnectProfile& profile);
  HttpExchange::Progress ReceiveResponse(HttpExchange& exchange, LogRecord& summary);
  void Conclude(HttpExchange::Progress outcome, HttpExchange& exchange, ConnectProfile& profile);

  /// Ends the attempt.
  void __OnResponse(ErrCmdType kind, int status, AutoBuffer body, ConnectProfile& profile, Report report);

  std::string TaskText() const;

  MessageQueue::HandlerGuard handler_;
  NetSource& net_source_;
  const Task task_;
  Thread thread_;
  SelectBreaker breaker_;
  ConnectProfile profile_;  ///< Touched on the queue's thread only.
  ResolverPair resolvers_;
  const bool use_proxy_;
  AutoBuffer body_;
  AutoBuffer extension_;
  const std::unique_ptr<shortlink_tracker> tracker_;
};

}  // namespace norq::transport
