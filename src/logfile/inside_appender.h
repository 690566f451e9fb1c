#pragma once

namespace norq {

/// Marks a scope in which this thread may hold a lock of the appender. A record logged from there, by an assertion for
/// instance, must not ask for those locks again.
class InsideAppender {
 public:
  InsideAppender() { ++depth_; }
  ~InsideAppender() { --depth_; }
  InsideAppender(const InsideAppender&) = delete;
  InsideAppender& operator=(const InsideAppender&) = delete;

  /// The number of such scopes that the calling thread is in.
  static int depth() { return depth_; }

 private:
  static inline constinit thread_local int depth_ = 0;
};

}  // namespace norq
