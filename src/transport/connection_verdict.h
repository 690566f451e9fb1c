#pragma once

#include <optional>

#include "transport/link_status.h"

namespace norq::transport {

/// Derives what the application is told about the connection from the long link's status and the short links' latest
/// results.
class ConnectionVerdict {
 public:
  struct Verdict {
    ConnStatus all;
    ConnStatus longlink;
  };

  /// `status` is the one that was signalled. The link itself may be ahead of it, and would then be reported twice.
  void NoteLongLinkStatus(TLongLinkStatus status) { long_link_status_ = status; }
  void NoteShortLinkResult(bool success);
  void ForgetShortLinkResults();

  /// Nothing while the long link is disconnected. A connected one supersedes the short links' results.
  std::optional<Verdict> Judge();

 private:
  ConnStatus ByShortLinks(ConnStatus undecided) const;

  TLongLinkStatus long_link_status_ = kLongLinkIdle;
  bool short_link_reported = false;
  int short_link_fail_count = 0;
};

}  // namespace norq::transport
