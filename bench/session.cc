/*
 * Drives the service through its host interface from a single thread. An operation sends its
 * requests, keeps count of what is still due, and runs main thread tasks until the counts reach
 * zero. The callbacks lower these counts from within that loop, which is why they need no lock.
 */
#include "session.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace norq::bench {
namespace {

using signalling::Service;

constexpr std::chrono::seconds kLongestSilence{30};

// Tests `done` before it waits. The limit applies to each wait and not to the whole run, so long
// work may go on as long as some task runs every 30 seconds.
template <class Predicate>
void RunUntil(const Predicate& done) {
  while (!done()) {
    if (base::runMainThreadTasks(kLongestSilence) == 0) throw std::runtime_error("the service has fallen silent");
  }
}

void RequireSuccess(const std::string& what, const base::Result& result) {
  if (!result.succeeded()) throw std::runtime_error(what + " failed: " + result.toString());
}

}  // namespace

class Session::Request final : public base::IRequestContext {
 public:
  Request(Session& session, size_t amount, size_t answer_bytes)
      : session_(session), amount_(amount), answer_bytes_(answer_bytes) {}

  std::string serialize() override {
    std::string payload = std::to_string(amount_);
    // An amount of 20000 becomes five digits and 123 spaces. The server reads the number up to the
    // first space.
    payload.resize(kPayloadBytes, ' ');
    return payload;
  }

  bool onResponse(const char* /*data*/, size_t length) override {
    // Echoes and push requests expect the 128 bytes of their own payload back, and a download the
    // number of bytes it asked for.
    if (length != answer_bytes_) throw std::runtime_error("an answer has the wrong length");
    return true;
  }

  void onTaskEnd(base::RequestTask* /*task*/, const base::Result& result) override {
    RequireSuccess("a request", result);
    session_.OnRequestEnd();
  }

  base::RequestOption& option() override { return option_; }

 private:
  Session& session_;
  const size_t amount_;
  const size_t answer_bytes_;
  base::RequestOption option_;
};

// The owner is a member of its own so that the service is destroyed even when the login throws in
// the constructor of `Session`, whose destructor would then not run.
Session::ServiceOwner::ServiceOwner(const std::string& directory) {
  Service::create(
      {.logDir = directory, .cacheDir = directory, .appId = kAppId, .appKey = kAppKey, .signSecret = kSignSecret});
}

Session::Session(const std::string& lbs_address, const std::string& directory) : service_(directory) {
  Service& service = *Service::instance();
  service.client().servicePush.connect(this, &Session::OnPush);
  service.setLBSDebugAddr(lbs_address);

  bool logged_in = false;
  // The callback writes to a local variable, so the constructor has to stay in `RunUntil` until it
  // has been called.
  service.login("alice", {}, [&](const base::Result& result, const signalling::AccountInfo* /*account*/) {
    RequireSuccess("the login", result);
    logged_in = true;
  });
  RunUntil([&] { return logged_in; });
}

void Session::Echo(size_t count, size_t in_flight) {
  // Of 5,000 requests with 64 in flight, 64 start here and `OnRequestEnd` sends the other 4,936.
  // `in_flight` must be at least 1, because only an answer sets off a further request.
  const size_t first = std::min(count, in_flight);
  echoes_unsent_ = count - first;
  for (size_t i = 0; i < first; ++i) Send(kEchoService, 0, kPayloadBytes);
  RunUntil([this] { return answers_due_ == 0; });
}

void Session::ReceivePushes(size_t count) {
  // Set before the request goes out, since `OnPush` counts down from it.
  pushes_due_ = count;
  Send(kPushService, count, kPayloadBytes);
  RunUntil([this] { return answers_due_ == 0 && pushes_due_ == 0; });
}

void Session::Download(size_t bytes) {
  Send(kDownloadService, bytes, bytes);
  RunUntil([this] { return answers_due_ == 0; });
}

void Session::Send(ServiceId service, size_t amount, size_t answer_bytes) {
  // Counted before sending, so that the end of a request can't take the unsigned count below zero.
  ++answers_due_;
  Service::instance()->client().send(service, std::make_shared<Request>(*this, amount, answer_bytes));
}

void Session::OnRequestEnd() {
  --answers_due_;
  if (echoes_unsent_ == 0) return;
  --echoes_unsent_;
  // Sent within the callback that lowered the count, so `RunUntil` does not see zero answers due
  // while echoes are unsent.
  Send(kEchoService, 0, kPayloadBytes);
}

}  // namespace norq::bench
