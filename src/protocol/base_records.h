#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "protocol/fields.h"

/// \file
/// The heads that the LBS and access-point records share. A record whose name begins with `C` belongs to an exchange
/// that the client starts, one with `S` is pushed by the server. `kUri` is what the packet header carries; answers have
/// none here, since they are matched by `context`.

namespace vantry::protocol::base {

struct KeyValueData : core::Record<KeyValueData> {
  KeyValueData() = default;
  KeyValueData(std::string name, std::string text) : key(std::move(name)), value(std::move(text)) {}

  std::string key;
  std::string value;

  static void fields(auto& self, auto& wire) { wire(self.key, self.value); }
};

struct ApRequestBase : core::Record<ApRequestBase> {
  uint32_t appId = 0;
  std::string seq;         ///< The sequence number in decimal, which is also the task id.
  uint64_t timestamp = 0;  ///< Milliseconds since 1970.

  static void fields(auto& self, auto& wire) { wire(self.appId, self.seq, self.timestamp); }
};

struct ApResponseBase : core::Record<ApResponseBase> {
  std::string context;  ///< The `seq` of the request.
  uint64_t extra = 0;
  uint32_t resultCode = 0;  ///< 0, or the server's error code.
  std::string message;

  static void fields(auto& self, auto& wire) { wire(self.context, self.extra, self.resultCode, self.message); }
};

struct ServiceRequestBase : core::Record<ServiceRequestBase, ApRequestBase> {
  uint32_t serviceId = 0;
  uint64_t uid = 0;  ///< 0 before a login.

  static void fields(auto& self, auto& wire) { wire(self.serviceId, self.uid); }
};

struct ServiceResponseBase : core::Record<ServiceResponseBase, ApResponseBase> {
  uint32_t serviceId = 0;
  uint64_t uid = 0;

  static void fields(auto& self, auto& wire) { wire(self.serviceId, self.uid); }
};

}  // namespace vantry::protocol::base
