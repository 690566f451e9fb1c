#pragma once

// A log statement takes the `kLogTag` that name look-up finds from where it stands: that of its function, class or
// namespace.

namespace norq {

inline constexpr char kLogTag[] = "norq::comm";

namespace app {
inline constexpr char kLogTag[] = "norq::app";
}  // namespace app

namespace baseevent {
inline constexpr char kLogTag[] = "norq::baseevent";
}  // namespace baseevent

namespace netdiag {
inline constexpr char kLogTag[] = "norq::netdiag";
}  // namespace netdiag

namespace transport {
inline constexpr char kLogTag[] = "norq::transport";
}  // namespace transport

}  // namespace norq
