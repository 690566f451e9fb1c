#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/ap_records.h"
#include "support/loopback.h"
#include "support/packet_server.h"

namespace norq::test {

/// An access point. It logs in every account that is signed right, answers heartbeats, echoes service messages, and
/// grants logouts, kicks and bans.
class AccessPoint : public PacketServer {
 public:
  /// What every login is answered with, beside its own account.
  static constexpr uint64_t kUid = 1001;
  static constexpr char kExtraText[] = "welcome";
  static constexpr uint32_t kExtraValue = 42;
  static constexpr uint32_t kHeartbeatSeconds = 45;

  explicit AccessPoint(const Credentials& credentials = {}, const std::string& ip = UniqueLoopbackIp(),
                       uint16_t port = 0);

  /// As an LBS names it.
  std::string url() const { return "tcp://" + ip() + ":" + std::to_string(port()); }

  size_t LoginCount() const { return ReceivedCount(vantry::protocol::ap::CLoginApReq::kUri); }
  size_t MessageCount() const { return ReceivedCount(vantry::protocol::ap::CServiceMsgApReq::kUri); }

  // Packets for a script, or for `SendToAll`.

  /// The server's own answer; empty where it gives none.
  static std::string Answer(const Packet& packet, const Credentials& credentials = {});
  /// An answer that is a head alone: with a code other than 0, a refusal.
  static std::string HeadOnly(const Packet& request, uint32_t code, std::string_view message);
  static std::string Push(uint32_t service_id, std::string_view payload);
  static std::string LoginKick(uint64_t uid, std::string_view reason);
  static std::string KickNotice(uint64_t uid, uint32_t value, std::string_view reason, std::string_view text);
  static std::string BanNotice(uint64_t uid, std::string_view reason, std::string_view text);
};

}  // namespace norq::test
