/*
 * Measures round trips, requests in flight, pushes and large responses. Each sample has a session
 * of its own from `LinesLoggedBy`, which also returns the lines logged during the work, and the
 * zlib floors come from compressing those same lines. Two figures are compared with the library
 * itself instead: many requests in flight with few, and a large response with a small one.
 */
#include <functional>
#include <string>

#include "figures.h"
#include "floors.h"
#include "logged_session.h"
#include "timing.h"

namespace norq::bench {
namespace {

constexpr size_t kRoundTrips = 2000;
constexpr size_t kRequests = 5000;
constexpr size_t kPushes = 20'000;
constexpr size_t kSmallResponseBytes = size_t{256} << 10;
constexpr size_t kLargeResponseBytes = size_t{16} << 20;
// Both counts are odd, so each median is a true middle value.
constexpr size_t kSmallResponses = 101;
constexpr size_t kLargeResponses = 7;

/// The time for each of the `count` things that `work` does, beside zlib's for its share of their lines.
Sample TimeEach(const std::string& lbs_address, size_t count, const std::function<void(Session&)>& work) {
  // The clock runs only around `work` inside the session, so login, warm-up and shutdown are not
  // in the time.
  double micros = 0;
  const std::string lines =
      LinesLoggedBy(lbs_address, [&](Session& session) { micros = MicrosFor([&] { work(session); }); });
  // 5,000 requests in 50,000 us make 10 us each. `work` must do exactly `count` things for this to
  // be right.
  return {micros / count, ZlibMicros(lines) / count};
}

Sample TimeRoundTrip(const std::string& lbs_address) {
  double micros = 0;
  const std::string lines = LinesLoggedBy(
      lbs_address, [&](Session& session) { micros = MedianMicrosFor(kRoundTrips, [&] { session.Echo(1, 1); }); });
  // The trips and the hops are medians of single runs already, so only zlib's total is divided.
  return {micros, HopsMicros(kRoundTrips) + ZlibMicros(lines) / kRoundTrips};
}

Sample TimeRequest(const std::string& lbs_address, size_t in_flight) {
  return TimeEach(lbs_address, kRequests, [=](Session& session) { session.Echo(kRequests, in_flight); });
}

double NanosPerByte(Session& session, size_t responses, size_t bytes) {
  // Microseconds times 1000 are nanoseconds: 16,777,216 bytes in 8,388.608 us make 0.5 ns per
  // byte.
  return MedianMicrosFor(responses, [&] { session.Download(bytes); }) * 1000 / bytes;
}

Sample TimeResponseByte(const std::string& lbs_address) {
  Sample sample;
  LinesLoggedBy(lbs_address, [&](Session& session) {
    // Both sizes are timed in one session, so that their ratio shows the effect of size rather
    // than a difference between sessions.
    sample.floor = NanosPerByte(session, kSmallResponses, kSmallResponseBytes);
    sample.value = NanosPerByte(session, kLargeResponses, kLargeResponseBytes);
  });
  return sample;
}

}  // namespace

void AddRoundTrip(const std::string& lbs_address, Table& table) {
  const Sample sample = MedianOfFive([&] { return TimeRoundTrip(lbs_address); });
  table.Add({"round trip, one at a time (hops + zlib)", "us", sample, 1.0});
}

void AddRequestsInFlight(const std::string& lbs_address, Table& table) {
  const Sample few = MedianOfFive([&] { return TimeRequest(lbs_address, 64); });
  table.Add({"request, 64 in flight (zlib)", "us", few, 1.25});
  const Sample many = MedianOfFive([&] { return TimeRequest(lbs_address, 1000); });
  // The floor is the median for 64 in flight from above. If that is 10 us, 1,000 in flight may
  // take up to 15 us per request.
  table.Add({"request, 1,000 in flight (64 in flight)", "us", {many.value, few.value}, 1.5});
}

void AddPushes(const std::string& lbs_address, Table& table) {
  const auto stream = [](Session& session) { session.ReceivePushes(kPushes); };
  const Sample sample = MedianOfFive([&] { return TimeEach(lbs_address, kPushes, stream); });
  table.Add({"push in a stream (zlib)", "us", sample, 1.25});
}

void AddLargeResponse(const std::string& lbs_address, Table& table) {
  const Sample sample = MedianOfFive([&] { return TimeResponseByte(lbs_address); });
  table.Add({"byte of a 16 MiB response (of a 256 KiB one)", "ns", sample, 2.0});
}

}  // namespace norq::bench
