#pragma once

#include <string>
#include <utility>
#include <vector>

#include <norq/signalling.h>

namespace norq::test {

/// A request that keeps all that it is told.
struct TrackedRequest : base::IRequestContext {
  explicit TrackedRequest(std::string bytes, base::RequestOption how = {}) : payload(std::move(bytes)), options(how) {}

  std::string serialize() override { return payload; }
  base::RequestOption& option() override { return options; }
  bool onResponse(const char* data, size_t length) override {
    answers.emplace_back(data, length);
    return true;
  }
  void onTaskEnd(base::RequestTask* /*task*/, const base::Result& result) override { ends.push_back(result); }

  bool ended() const { return !ends.empty(); }
  /// It has ended once, with its own payload as the answer.
  bool echoed() const { return ends.size() == 1 && ends[0].succeeded() && answers == std::vector{payload}; }

  std::string payload;
  base::RequestOption options;
  std::vector<std::string> answers;
  std::vector<base::Result> ends;
};

}  // namespace norq::test
