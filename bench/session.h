#pragma once

#include <cstddef>
#include <string>

#include <norq/signalling.h>

#include "services.h"

namespace norq::bench {

/// The `Service`, created and logged in, and the work that is measured through it. It uses the host interface only, and
/// the calling thread is the main thread. Every operation returns when its work is done, and throws when that fails.
class Session : public sig::has_slots<> {
 public:
  /// Keeps the log and the address cache in `directory`.
  Session(const std::string& lbs_address, const std::string& directory);

  /// Has `count` requests echoed, and starts the next whenever fewer than `in_flight` are under way.
  void Echo(size_t count, size_t in_flight);
  void ReceivePushes(size_t count);
  void Download(size_t bytes);

 private:
  class Request;

  struct ServiceOwner {
    explicit ServiceOwner(const std::string& directory);
    ~ServiceOwner() { signalling::Service::destroy(); }
    ServiceOwner(const ServiceOwner&) = delete;
  };

  void Send(ServiceId service, size_t amount, size_t answer_bytes);
  void OnRequestEnd();
  void OnPush(uint32_t /*service*/, const std::string& /*payload*/) { --pushes_due_; }

  ServiceOwner service_;
  size_t echoes_unsent_ = 0;
  size_t answers_due_ = 0;
  size_t pushes_due_ = 0;
};

}  // namespace norq::bench
