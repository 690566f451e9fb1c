#include "transport/connection_verdict.h"

#include "log/log.h"

namespace norq::transport {
namespace {

constexpr int kFailuresThatBlameServer = 3;

}  // namespace

void ConnectionVerdict::NoteShortLinkResult(bool success) {
  short_link_reported = true;
  short_link_fail_count = success ? 0 : short_link_fail_count + 1;
}

void ConnectionVerdict::ForgetShortLinkResults() {
  short_link_reported = false;
  short_link_fail_count = 0;
}

std::optional<ConnectionVerdict::Verdict> ConnectionVerdict::Judge() {
  switch (long_link_status_) {
    case kLongLinkIdle:
    case kLongLinkConnecting:
      return Verdict{ByShortLinks(ConnStatus::Connecting), ConnStatus::Connecting};
    case kLongLinkConnected:
      ForgetShortLinkResults();
      return Verdict{ConnStatus::Connected, ConnStatus::Connected};
    case kLongLinkDisconnected:
      return std::nullopt;
    case kLongLinkConnectFailed:
      return Verdict{ByShortLinks(ConnStatus::NoVerdict), ConnStatus::ServerFailed};
  }
  NORQ_ASSERT_FAILED("false");
  return Verdict{ByShortLinks(ConnStatus::NoVerdict), static_cast<ConnStatus>(long_link_status_)};
}

ConnStatus ConnectionVerdict::ByShortLinks(ConnStatus undecided) const {
  if (!short_link_reported) return undecided;
  if (short_link_fail_count == 0) return ConnStatus::Connected;
  return short_link_fail_count >= kFailuresThatBlameServer ? ConnStatus::ServerFailed : undecided;
}

}  // namespace norq::transport
