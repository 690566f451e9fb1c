#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "signalling/account_info_impl.h"
#include "signalling/ap_client.h"
#include "signalling/log_tags.h"
#include "transport/callback.h"

namespace norq::signalling {

/// Answers the transport's upcalls, on the transport's threads, for as long as the access-point client is in service.
/// Task ends and status reports go on to it on the main thread, pushes at once.
class TransportCallback final : public transport::Callback {
 public:
  /// `accountInfo` must outlive the transport.
  TransportCallback(std::weak_ptr<APClient> client, AccountInfoImpl* accountInfo);

  bool EnsureAuthed() override { return false; }
  void OnTrafficData(int32_t /*sent*/, int32_t /*received*/) override {}
  std::vector<std::string> OnNewDns(const std::string& host) override;
  void OnPush(uint64_t channelKey, uint32_t cmdid, uint32_t taskId, const AutoBuffer& body,
              const AutoBuffer& extension) override;
  bool Req2Buf(uint32_t taskId, void* taskContext, AutoBuffer& out, AutoBuffer& extension, int& errorCode,
               int channel) override;
  int Buf2Resp(uint32_t taskId, void* taskContext, const AutoBuffer& in, const AutoBuffer& extension, int& errorCode,
               int channel) override;
  int OnTaskEnd(uint32_t taskId, void* taskContext, int errorType, int errorCode) override;
  void ReportConnectStatus(int status, int longLinkStatus) override;
  /// The login is an ordinary task, so the link needs no identify exchange.
  int GetIdentifyBuffer(AutoBuffer& /*identify*/, AutoBuffer& /*hash*/, int32_t& /*cmdid*/) override {
    return transport::kIdentifyDone;
  }
  /// Never called, given that answer.
  bool OnIdentifyResp(const AutoBuffer& response, const AutoBuffer& hash) override;
  void RequestSync() override;

 private:
  static constexpr auto& kLogTag = kApClientLogTag;

  /// Null once the client is gone or retired.
  std::shared_ptr<APClient> liveClient() const;

  AccountInfoImpl* const accountInfo_;
  const std::weak_ptr<APClient> client_;
};

}  // namespace norq::signalling
