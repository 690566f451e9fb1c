/*
 * Keeps a 32-bit history of task results for each of the two links and starts a network diagnosis
 * when one of them has just turned bad. Each update shifts its result into its own link's history
 * and then judges both histories. A bad verdict must still pass two gates, a spacing that grows
 * with the checks fallen due and a frequency limit, before the hosts are resolved and handed to
 * the diagnosis. Histories and the time of the last check belong to the object, while the spacing
 * count is static and shared by its instances.
 */
#include "transport/health/net_check_logic.h"

#include <bit>
#include <limits>
#include <utility>

#include "log/log.h"
#include "runtime/tick.h"
#include "transport/address/net_source.h"
#include "transport/transport_logic.h"

namespace norq::transport {
namespace {

// A link is judged by two windows of results before the newest, which is not counted.
constexpr int kRecordSize = 32;
constexpr int kWindowSize = 8;
// As shifts into a history, these make the recent window bits 1 to 8 and the sub-recent one bits 9
// to 16. Older bits are kept and logged but not judged.
constexpr int kRecentWindow = 1;
constexpr int kSubRecentWindow = kRecentWindow + kWindowSize;

// Out of eight results, 0 to 2 successes are bad, 6 to 8 are good, and 3 to 5 are neither, so a
// link on the edge does not flip between the two.
constexpr int kBadBelow = 3;
constexpr int kGoodAbove = 5;

constexpr uint64_t kFirstSpacingMs = 300'000;
constexpr uint64_t kSpacingGrowthMs = 600'000;
constexpr int kLimitCount = 1;
constexpr uint64_t kLimitWindowMs = 3'600'000;

constexpr int kCheckMode = 7;
constexpr int kCheckTimeoutMs = std::numeric_limits<int32_t>::max();

struct LinkVerdict {
  bool healthy = false;
  bool gone_bad = false;  ///< Bad now, and good in the window before.
};

// The cast to eight bits is what cuts out the window. It ties this function to a `kWindowSize` of
// 8: another size would need another mask.
int SuccessesIn(uint32_t records, int first_bit) { return std::popcount(static_cast<uint8_t>(records >> first_bit)); }

void AddResult(uint32_t& records, bool success) { records = records << 1 | (success ? 1 : 0); }

/// Judges a link, and logs a bad one with its two texts.
LinkVerdict Judge(uint32_t records, CheckedFormat<3> recent_text, CheckedFormat<3> sub_recent_text) {
  // From a history of successes, the 7th failure in a row leaves 2 successes in the recent window
  // and 8 in the one before, so `gone_bad` is set. It stays set up to the 11th; at the 12th the
  // older window is down to 5 and the link counts as bad for long.
  const int recent = SuccessesIn(records, kRecentWindow);
  if (recent >= kBadBelow) return {.healthy = recent > kGoodAbove};

  const int sub_recent = SuccessesIn(records, kSubRecentWindow);
  const bool was_good = sub_recent > kGoodAbove;
  NORQ_LOG_INFO(recent_text, recent, kWindowSize, kRecordSize);
  NORQ_LOG_INFO(sub_recent_text, was_good, sub_recent, kWindowSize);
  return {.gone_bad = was_good};
}

}  // namespace

NetCheckLogic::NetCheckLogic() : frequency_limit_(kLimitCount, kLimitWindowMs) { NORQ_SCOPE_LOG(LogLevel::kInfo); }

NetCheckLogic::~NetCheckLogic() { NORQ_SCOPE_LOG(LogLevel::kInfo); }

void NetCheckLogic::UpdateLongLinkInfo(int consecutive_failures, bool task_succeeded) {
  AddResult(longlink_records_, task_succeeded);
  NORQ_LOG_PRINTF(LogLevel::kDebug, "shortlink:_continueFailCount=%d, _isTaskSucc=%d, records=0x%x",
                  consecutive_failures, task_succeeded, longlink_records_);
  if (__ShouldNetCheck()) __StartNetCheck();
}

void NetCheckLogic::UpdateShortLinkInfo(int consecutive_failures, bool task_succeeded) {
  AddResult(shortlink_records_, task_succeeded);
  NORQ_LOG_PRINTF(LogLevel::kDebug, "shortlink:_continues_fail_count: %d, _task_succ: %d, records=0x%x",
                  consecutive_failures, task_succeeded, shortlink_records_);
  if (__ShouldNetCheck()) __StartNetCheck();
}

bool NetCheckLogic::__ShouldNetCheck() {
  const LinkVerdict short_link = Judge(
      shortlink_records_, "netcheck: shortlink succ_count: %_, is most recent %_ times. valid_record_taskcount: %_.",
      "netcheck: shortlink_shouldcheck=%_, shortlink succ_count=%_, in sub-recent %_ times. ");
  const LinkVerdict long_link = Judge(
      longlink_records_, "netcheck: longlink succ_count: %_, in most recent %_ times. valid_record_taskcount: %_.",
      "netcheck: longlink_shouldcheck: %_, longlink succ_count: %_, in sub-recent %_ times. ");

  // One recovered link is not enough: the spacing shrinks back only when both are good at the same
  // time.
  if (short_link.healthy && long_link.healthy) netcheck_spacing_count_ = 0;
  if (!short_link.gone_bad && !long_link.gone_bad) return false;

  if (!IsSpacedFromLastCheck()) {
    NORQ_LOG_INFO("continous hit netcheck strategy, skip this. last_netcheck_time_=%_", last_netcheck_time_);
    return false;
  }
  // Counted before the frequency limit is asked, so a check that the limit refuses still widens
  // the spacing.
  ++netcheck_spacing_count_;

  if (!frequency_limit_.Check()) {
    NORQ_LOG_INFO("limit, wait!");
    return false;
  }
  // Taken before the look-ups, so a check that then finds no host or address still delays the
  // next.
  last_netcheck_time_ = CurrentTickMs();
  return true;
}

// The required gap is 300,000 ms at a count of 0, 900,000 ms at 1 and 1,500,000 ms at 2.
bool NetCheckLogic::IsSpacedFromLastCheck() const {
  const auto earlier_checks = static_cast<uint64_t>(netcheck_spacing_count_);
  return TickSpanMs(last_netcheck_time_) >= kFirstSpacingMs + earlier_checks * kSpacingGrowthMs;
}

// Without a host or port for the long link the whole check is dropped, the short link's part
// included. After that, one link with a resolved address is enough to start.
void NetCheckLogic::__StartNetCheck() {
  const std::vector<std::string> long_link_hosts = NetSource::GetLongLinkHosts();
  if (long_link_hosts.empty()) {
    NORQ_LOG_ERROR("longlink host is empty.");
    return;
  }
  const std::vector<uint16_t> long_link_ports = NetSource::GetLongLinkPorts();
  if (long_link_ports.empty()) {
    NORQ_LOG_ERROR("longlink no port");
    return;
  }
  netdiag::CheckTargets long_link = ResolveTargets("longlink", long_link_hosts, long_link_ports);

  std::vector<std::string> short_link_hosts;
  NetCheckHostsHook(short_link_hosts);
  netdiag::CheckTargets short_link = ResolveTargets("shortlink", short_link_hosts, {NetSource::GetShortLinkPort()});

  if (long_link.empty() && short_link.empty()) return;
  netdiag::StartActiveCheck(std::move(long_link), std::move(short_link), kCheckMode, kCheckTimeoutMs);
}

// Pairs every port with every address, so 2 ports and 3 addresses give 6 entries, the first port's
// first. A host without an answer is left out and does not stop the others.
netdiag::CheckTargets NetCheckLogic::ResolveTargets(std::string_view link, const std::vector<std::string>& hosts,
                                                    const std::vector<uint16_t>& ports) {
  netdiag::CheckTargets targets;
  for (const std::string& host : hosts) {
    const std::vector<std::string> ips = resolvers_.Resolve(host).ips;
    if (ips.empty()) {
      NORQ_LOG_ERROR("no dns ip for %_ host: %_", link, host);
      continue;
    }
    std::vector<netdiag::CheckAddress> addresses;
    for (const uint16_t port : ports) {
      for (const std::string& ip : ips) addresses.push_back({ip, port});
    }
    targets.emplace(host, std::move(addresses));
  }
  return targets;
}

}  // namespace norq::transport
