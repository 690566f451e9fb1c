#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "app/host_info.h"
#include "support/temp_dir.h"

namespace norq::test {

/// The host information for its lifetime: a directory of its own, a user who is logged in and no proxy.
class FakeHost final : public app::Callback {
 public:
  FakeHost() { app::RegisterCallback(this); }
  ~FakeHost() override { app::RegisterCallback(nullptr); }

  void SetAccount(app::AccountInfo account) {
    const std::lock_guard lock(mutex_);
    account_ = std::move(account);
  }
  void SetProxy(ProxySettings proxy) {
    const std::lock_guard lock(mutex_);
    proxy_ = std::move(proxy);
  }
  /// `hook` runs at each question for the account, on the thread that asks and with no lock held.
  void OnAccountQuery(std::function<void()> hook) {
    const std::lock_guard lock(mutex_);
    on_account_query_ = std::move(hook);
  }
  const TempDir& dir() const { return dir_; }

  bool GetProxyInfo(const std::string&, ProxySettings& proxy) override {
    const std::lock_guard lock(mutex_);
    proxy = proxy_;
    return proxy.type != ProxyType::kNone;
  }
  app::AccountInfo GetAccountInfo() override {
    std::unique_lock lock(mutex_);
    const std::function<void()> hook = on_account_query_;
    app::AccountInfo account = account_;
    lock.unlock();
    if (hook) hook();
    return account;
  }
  std::string GetAppFilePath() override { return dir_.path(); }
  uint32_t GetClientVersion() override { return 0x1A; }
  app::DeviceRecord DescribeDevice() override { return {"test device", "test"}; }

 private:
  const TempDir dir_;
  std::mutex mutex_;
  app::AccountInfo account_{42, "alice", true};
  ProxySettings proxy_;
  std::function<void()> on_account_query_;
};

}  // namespace norq::test
