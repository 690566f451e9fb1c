#pragma once

// What the host programs share. They use the public headers and the shared library, in the real world: real time, and
// the system's resolver, which is given address literals only.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <norq/signalling.h>

#include "signalling/hostile/tracked_request.h"

namespace norq::test::host {

using signalling::Service;

inline void Require(bool condition, const char* what) {
  if (condition) return;
  std::cerr << "host: not true: " << what << std::endl;
  std::_Exit(EXIT_FAILURE);
}

inline void RunUntil(const std::function<bool()>& done, const char* what) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    Require(std::chrono::steady_clock::now() < deadline, what);
    base::runMainThreadTasks(std::chrono::milliseconds(1));
  }
}

/// With the credentials that the loopback servers expect.
inline void Create(const std::string& lbs_ip, const std::string& directory) {
  Service::create({.logDir = directory,
                   .cacheDir = directory,
                   .appId = 7,
                   .appKey = "loopback-key",
                   .signSecret = "loopback-secret"});
  Service::instance()->setLBSDebugAddr(lbs_ip);
}

inline void LogIn() {
  std::optional<base::Result> outcome;
  Service::instance()->login("alice", {}, [&](const base::Result& result, const auto*) { outcome = result; });
  RunUntil([&] { return outcome.has_value(); }, "the login ends");
  Require(outcome->succeeded(), outcome->toString().c_str());
}

inline std::shared_ptr<TrackedRequest> Send(std::string payload) {
  auto request = std::make_shared<TrackedRequest>(std::move(payload));
  Service::instance()->client().send(1, request);
  return request;
}

inline void AwaitEnd(const TrackedRequest& request) {
  RunUntil([&] { return request.ended(); }, "the request ends");
}

inline void RoundTrip() {
  const auto request = Send("hi");
  AwaitEnd(*request);
  Require(request->echoed(), request->ends[0].toString().c_str());
}

}  // namespace norq::test::host
