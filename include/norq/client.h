#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <norq/account_info.h>
#include <norq/export.h>
#include <norq/request.h>
#include <norq/result.h>
#include <norq/sig.h>

namespace norq::signalling {

/// Requests out, pushes and notices in. `Service::client` returns the one instance, which lives as long as the service.
/// Every operation is called, and every signal emitted, on the main thread.
class NORQ_EXPORT Client {
 public:
  virtual ~Client() = default;

  /// Sends `request` to the service `serviceId` and keeps it alive until its end. A request that finds the link down
  /// waits for it within its time limit, but not for the login that follows. Every failure arrives later, through
  /// `IRequestContext::onTaskEnd`.
  ///
  /// Returns the request's handle; null, with nothing sent or called, for a null request or while the service is being
  /// destroyed.
  virtual base::RequestTask* send(uint32_t serviceId, std::shared_ptr<base::IRequestContext> request) = 0;

  /// Ends a request with type 1 and code -7 before this returns. The server may have received it all the same. An id
  /// that has ended already is ignored.
  virtual void cancel(uint32_t taskId) = 0;

  /// Never null.
  [[nodiscard]] virtual const AccountInfo* accountInfo() const = 0;

  /// The link's state: 0 disconnected, 1 connecting, 2 connected. A dropped link shows at the next connect attempt.
  [[nodiscard]] virtual int connectStatus() const = 0;

  /// Whether the user is logged in: true from a successful login until a failed connect, a logout, a kick or a ban.
  [[nodiscard]] virtual bool isConnected() const = 0;

  /// Asks the server to ban a user. `callback`, which may be empty, gets the outcome later; a refusal has type 8.
  virtual void globalUserBan(uint64_t uid, const std::string& reason,
                             std::function<void(const base::Result&)> callback) = 0;

  /// Asks the server to kick a user; `value` is passed on unchanged. The outcome comes as for `globalUserBan`.
  virtual void globalUserKick(uint64_t uid, const std::string& reason, uint32_t value,
                              std::function<void(const base::Result&)> callback) = 0;

  /// (status): `connectStatus` has changed.
  sig::signal<int> connectStatusChanged;
  /// (repeated, account): a login succeeded; `repeated` when the account held a uid before, as after a reconnect.
  sig::signal<bool, const AccountInfo*> loggedIn;
  /// The library gave the account up: eleven logins or ten connects failed in a row, or a logout failed. A successful
  /// logout does not emit it.
  sig::signal<> loggedOut;
  /// (serviceId, payload): the server pushed a message. Pushes arrive in the order in which they were sent.
  sig::signal<uint32_t, const std::string&> servicePush;

  // With each of the next three the link has been dropped, the running requests end with type 9 and code -9, and
  // nothing logs in until the host calls `Service::login`.

  /// (reason): the account has logged in elsewhere.
  sig::signal<const std::string&> loginKicked;
  /// (value, reason, text): the user has been kicked.
  sig::signal<uint32_t, const std::string&, const std::string&> userKicked;
  /// (reason, text): the user has been banned.
  sig::signal<const std::string&, const std::string&> userBanned;
};

/// A part of the host that works with the `Client` for as long as there is one; see `Service::registerService`.
/// The host owns it. Both hooks are called on the main thread.
class NORQ_EXPORT SubServiceBase {
 public:
  virtual ~SubServiceBase() = default;

  /// Called at every registration, once `client` is set.
  virtual void onAttach() = 0;

  /// Called when it is unregistered or the service is destroyed, once `client` is null. In the second case an exception
  /// is logged and goes no further.
  virtual void onDetach() = 0;

  /// Null while it is not registered.
  Client* client = nullptr;
};

}  // namespace norq::signalling
