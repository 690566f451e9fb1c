#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <norq/configure.h>
#include <norq/result.h>

#include "base/main_thread_object.h"
#include "signalling/lbs_connection.h"
#include "signalling/log_tags.h"

namespace norq::signalling {

/// Asks the load-balancing server (LBS) for the access points. The connection goes to the LBS host or, failing that, to
/// a cached or built-in address, and is kept for the next login. Main thread only.
class APLbsClient : public base::MainThreadObject<APLbsClient> {
 public:
  /// One access point.
  struct ServerInfo {
    std::string host;
    uint16_t port = 0;
  };
  using ServerList = std::list<ServerInfo>;
  /// The list is empty after a failure, and may be after a success.
  using ResultCallback = std::function<void(const base::Result&, const ServerList&)>;

  /// `config` must last until `shutDown`.
  explicit APLbsClient(const Configure* config) : config_(config) {}
  ~APLbsClient();

  /// Starts an exchange, or joins the one in flight and replaces its callback. The result comes later, always.
  /// `debugAddress`, unless empty, stands in for the LBS host.
  void login(ResultCallback callback, const std::string& debugAddress);

  /// Ends an exchange in flight at once and without a result, and joins the I/O thread.
  void shutDown();

  /// Reads the packet that the LBS answered with, and appends its usable entries to `servers`.
  static base::Result decodeAnswer(std::string_view packet, ServerList& servers);

 private:
  static constexpr auto& kLogTag = kLbsLogTag;

  using Endpoints = std::vector<platform::Endpoint>;

  void connectToServer();
  void onResolved(const std::string& host, const platform::Resolution& resolution);
  void connectWithBackupIpList();
  /// Logs the outcome of a connect, and answers whether it succeeded.
  bool noteConnect(const LbsConnection::Connected& outcome);
  void requestServerList(bool onKeptConnection);
  void onResponse(const LbsConnection::Answer& answer, bool onKeptConnection);
  void finish(const base::Result& result, ServerList servers = {});
  /// Empty when the host names no directory: there is no cache then, rather than one at the root.
  std::string cachePath() const { return config_->cacheDir.empty() ? "" : config_->cacheDir + "/aplbs.ip"; }

  /// Makes `step` a completion for the connection: it is called on the I/O thread, and runs `step` on the main one.
  template <typename Step>
  auto onMainThread(Step step) {
    return [this, step](auto outcome) { this->post([step, outcome = std::move(outcome)] { step(outcome); }); };
  }

  const Configure* const config_;
  std::string debugAddress_;
  ResultCallback callback_;  ///< Set while an exchange is in flight.
  bool connected_ = false;
  std::unique_ptr<LbsConnection> connection_;  ///< Null until the first login.
};

}  // namespace norq::signalling
