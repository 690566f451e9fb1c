#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/base_records.h"

/// \file
/// The records of the access-point protocol, spoken on the long link.

namespace vantry::protocol::ap {

struct CLoginApReq : core::Record<CLoginApReq, base::ApRequestBase> {
  static constexpr uint32_t kUri = 515;

  std::string appKey;
  std::string platform;
  std::string platformTag;
  std::string account;
  std::string loginText1;
  std::string loginText2;
  std::string signature;
  std::vector<uint32_t> values;
  std::vector<base::KeyValueData> extras;

  static void fields(auto& self, auto& wire) {
    wire(self.appKey, self.platform, self.platformTag, self.account, self.loginText1, self.loginText2, self.signature);
    wire.optional(self.values).optional(self.extras);
  }
};

struct CLoginApResp : core::Record<CLoginApResp, base::ApResponseBase> {
  std::string extraText;
  uint64_t uid = 0;
  std::string account;
  uint32_t heartbeatInterval = 0;  ///< Seconds.
  uint32_t extraValue = 0;

  static void fields(auto& self, auto& wire) {
    wire(self.extraText, self.uid, self.account, self.heartbeatInterval, self.extraValue);
  }
};

struct CLogoutApReq : core::Record<CLogoutApReq, base::ApRequestBase> {
  static constexpr uint32_t kUri = 1027;
};

struct CLogoutApResp : core::Record<CLogoutApResp, base::ApResponseBase> {};

/// The heartbeat. Having no head, it is the one request whose reply is known by its uri.
struct CPingApReq : core::Record<CPingApReq> {
  static constexpr uint32_t kUri = 1539;
  static constexpr uint32_t kReplyUri = 1795;
};

struct CServiceMsgApReq : core::Record<CServiceMsgApReq, base::ServiceRequestBase> {
  static constexpr uint32_t kUri = 3075;

  std::string payload;
  uint32_t needResponse = 1;

  static void fields(auto& self, auto& wire) { wire.blob(self.payload).optional(self.needResponse); }
};

struct CServiceMsgApResp : core::Record<CServiceMsgApResp, base::ServiceResponseBase> {
  std::string payload;

  static void fields(auto& self, auto& wire) { wire.blob(self.payload); }
};

struct SServiceMsgApReq : core::Record<SServiceMsgApReq, base::ServiceRequestBase> {
  static constexpr uint32_t kUri = 3587;

  std::string payload;
  uint64_t extra = 0;

  static void fields(auto& self, auto& wire) { wire.blob(self.payload).optional(self.extra); }
};

struct SGlobalUserKickNotice : core::Record<SGlobalUserKickNotice, base::ServiceRequestBase> {
  static constexpr uint32_t kUri = 4099;

  uint64_t uid = 0;  ///< The user kicked; the head has a `uid` of its own.
  std::string reason;
  uint32_t value = 0;
  std::string text;

  static void fields(auto& self, auto& wire) { wire(self.uid, self.reason, self.value, self.text); }
};

struct SGlobalUserBanNotice : core::Record<SGlobalUserBanNotice, base::ServiceRequestBase> {
  static constexpr uint32_t kUri = 4355;

  uint64_t uid = 0;  ///< The user banned; the head has a `uid` of its own.
  std::string reason;
  std::string text;

  static void fields(auto& self, auto& wire) { wire(self.uid, self.reason, self.text); }
};

struct CGlobalUserKickReq : core::Record<CGlobalUserKickReq, base::ApRequestBase> {
  static constexpr uint32_t kUri = 4611;

  uint64_t uid = 0;
  std::string reason;
  uint32_t value = 0;

  static void fields(auto& self, auto& wire) { wire(self.uid, self.reason, self.value); }
};

struct CGlobalUserKickResp : core::Record<CGlobalUserKickResp, base::ApResponseBase> {};

struct CGlobalUserBanReq : core::Record<CGlobalUserBanReq, base::ApRequestBase> {
  static constexpr uint32_t kUri = 5123;

  uint64_t uid = 0;
  std::string reason;

  static void fields(auto& self, auto& wire) { wire(self.uid, self.reason); }
};

struct CGlobalUserBanResp : core::Record<CGlobalUserBanResp, base::ApResponseBase> {};

/// The account `uid` has logged in elsewhere.
struct SLoginKickReq : core::Record<SLoginKickReq, base::ApRequestBase> {
  static constexpr uint32_t kUri = 5635;

  uint64_t uid = 0;
  std::string reason;

  static void fields(auto& self, auto& wire) { wire(self.uid, self.reason); }
};

}  // namespace vantry::protocol::ap
