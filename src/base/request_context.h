#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <norq/request.h>

#include "base/proto_utils.h"

namespace norq::base {

/// One request record, its answer, and the function that receives the outcome.
///
/// It has no lock. The transport's thread calls `serialize` and `onResponse`; `onTaskEnd` runs on the main thread. Only
/// a successful end is ordered after the last `onResponse`, so only then may `response` be read.
template <typename Req, typename Resp>
class RequestContext final : public IRequestContext {
 public:
  using OnEnd = std::function<void(RequestTask*, const RequestContext*, const Result&)>;

  /// Calls `fill(Req&, RequestOption&)` before it returns. With an `owner` that is alive now, `onEnd` runs only while
  /// it still is.
  template <typename Fill>
  static std::shared_ptr<RequestContext> create(const Fill& fill, OnEnd onEnd = nullptr,
                                                std::weak_ptr<void> owner = {}) {
    auto context = std::make_shared<RequestContext>();
    fill(context->request_, context->option_);
    context->onEnd_ = std::move(onEnd);
    context->hasOwner_ = !owner.expired();
    context->owner_ = std::move(owner);
    return context;
  }

  /// The complete packet. Throws `vantry::core::PackError`.
  std::string serialize() override { return ProtoUtils::serialize(request_, Req::kUri); }

  /// Replaces the response by what can be read of this packet.
  bool onResponse(const char* data, size_t length) override {
    response_ = std::make_unique<Resp>();
    return ProtoUtils::deserialize(data, length, *response_);
  }

  /// The outcome function goes with this call, and what it holds of the host's with it: the transport's thread may be
  /// the last to let go of the context.
  void onTaskEnd(RequestTask* task, const Result& result) override {
    const OnEnd onEnd = std::exchange(onEnd_, nullptr);
    const std::shared_ptr<void> owner = owner_.lock();
    if (onEnd && (owner || !hasOwner_)) onEnd(task, this, result);
  }

  RequestOption& option() override { return option_; }

  const RequestOption& option() const { return option_; }
  const Req& request() const { return request_; }
  /// Null until an answer has arrived.
  const Resp* response() const { return response_.get(); }

 private:
  RequestOption option_;
  Req request_;
  std::unique_ptr<Resp> response_;
  bool hasOwner_ = false;
  std::weak_ptr<void> owner_;
  OnEnd onEnd_;
};

}  // namespace norq::base
