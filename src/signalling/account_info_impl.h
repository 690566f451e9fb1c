#pragma once

#include <cstdint>
#include <string>

#include <norq/account_info.h>

#include "app/host_info.h"
#include "runtime/lock.h"

namespace norq::signalling {

/// The service's account record. The main thread writes it and reads it freely; other threads take a `snapshot`.
class AccountInfoImpl final : public AccountInfo {
 public:
  int64_t uid() const override { return uid_; }
  const std::string& account() const override { return account_; }
  const std::string& extraText() const override { return extraText_; }
  uint32_t extraValue() const override { return extraValue_; }

  void assign(uint64_t uid, const std::string& account, const std::string& extraText, uint32_t extraValue) {
    const LockGuard lock(mutex_);
    uid_ = static_cast<int64_t>(uid);
    account_ = account;
    extraText_ = extraText;
    extraValue_ = extraValue;
  }

  void clearUid() {
    const LockGuard lock(mutex_);
    uid_ = 0;
  }

  app::AccountInfo snapshot() const {
    const LockGuard lock(mutex_);
    return {.uin = uid_, .username = account_, .has_account = uid_ != 0};
  }

 private:
  mutable SysMutex mutex_;
  int64_t uid_ = 0;
  std::string account_;
  std::string extraText_;
  uint32_t extraValue_ = 0;
};

}  // namespace norq::signalling
