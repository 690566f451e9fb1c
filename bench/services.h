#pragma once

// What the benchmark's client and its servers agree on.

#include <cstddef>
#include <cstdint>

namespace norq::bench {

inline constexpr int32_t kAppId = 7;
inline constexpr char kAppKey[] = "bench-key";
inline constexpr char kSignSecret[] = "bench-secret";

/// Of every request, push and echo.
inline constexpr size_t kPayloadBytes = 128;

/// A request's payload begins with a decimal amount, which its service reads.
enum ServiceId : uint32_t {
  kEchoService = 1,      ///< Answers with the payload.
  kPushService = 2,      ///< Answers, and then sends that many pushes.
  kDownloadService = 3,  ///< Answers with that many bytes.
};

}  // namespace norq::bench
