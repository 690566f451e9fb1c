#include "transport/address/simple_ipport_sort.h"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <utility>

#include "app/host_info.h"
#include "app/network_info.h"
#include "log/log.h"
#include "platform/file.h"
#include "runtime/random.h"

namespace norq::transport {
namespace {

constexpr char kDirectoryName[] = "/host";
constexpr char kFileName[] = "/ipportrecords2.xml";

/// The same outcome again within this time is taken for the same event.
constexpr int64_t kOutcomeSpacingMs = 10'000;

constexpr int kFailuresToBan = 3;
/// The shortest ban, and what each further failure in a row adds to it.
constexpr int64_t kBanStepMs = 360'000;
constexpr int64_t kLongestBanMs = 1'800'000;

/// Empty when the application names no directory: the history then has no file, rather than one at the root.
std::string HistoryDirectory() {
  const std::string base = app::GetAppFilePath();
  return base.empty() ? base : base + kDirectoryName;
}

auto SameAddress(const std::string& ip, uint16_t port) {
  return [&ip, port](const IpPortHistoryRecord& record) { return record.port == port && record.ip == ip; };
}

/// Fewer failures first, then the older last failure, then the newer last success.
bool IsHealthier(const IpPortHistoryRecord& a, const IpPortHistoryRecord& b) {
  return std::tuple(std::popcount(a.history), a.last_failure, b.last_success) <
         std::tuple(std::popcount(b.history), b.last_failure, a.last_success);
}

/// Keeps the ports of one ip apart, so that a dead machine does not hold up two connects in a row.
void SpreadEqualIps(std::vector<IpPortEntry>& items) {
  for (size_t i = 1; i + 1 < items.size(); ++i) {
    const std::string& previous = items[i - 1].ip;
    const auto place = items.begin() + static_cast<ptrdiff_t>(i);
    const auto other = std::find_if(place, items.end(), [&](const IpPortEntry& item) { return item.ip != previous; });
    if (other != place && other != items.end()) std::iter_swap(place, other);
  }
}

/// Merges the parts before and from `middle`. Each keeps its order, and is drawn from in proportion to what it has
/// left.
void InterleaveAtRandom(std::vector<IpPortEntry>& items, std::vector<IpPortEntry>::iterator middle) {
  std::vector<IpPortEntry> merged;
  merged.reserve(items.size());
  auto first = items.begin();
  auto second = middle;
  for (size_t left = items.size(); left > 0; --left) {
    auto& drawn = RandomBelow(left) < static_cast<size_t>(middle - first) ? first : second;
    merged.push_back(std::move(*drawn++));
  }
  items = std::move(merged);
}

}  // namespace

SimpleIPPortSort::SimpleIPPortSort() : directory_(HistoryDirectory()) {
  std::error_code ignored;
  if (!directory_.empty()) std::filesystem::create_directory(directory_, ignored);
  __LoadHistoryFile();
  InitHistory2BannedList(false);
}

SimpleIPPortSort::~SimpleIPPortSort() {
  const LockGuard lock(mutex_);
  SaveHistoryFile();
}

void SimpleIPPortSort::InitHistory2BannedList(bool save_first) {
  const LockGuard lock(mutex_);
  if (save_first) SaveHistoryFile();
  _ban_fail_list_.clear();

  std::string network_key;
  if (currentNetworkKey(network_key) == kNoNet) return;
  auto items = document_.ItemsOf(network_key);
  if (!items) return;

  NORQ_LOG_WARN("netinfoChr:%_, curr_netinfo.c_str():%_", network_key, network_key);
  for (HistoryDocument::Item& item : *items) {
    _ban_fail_list_.push_back({std::move(item.ip), item.port, static_cast<uint8_t>(item.outcomes)});
  }
}

void SimpleIPPortSort::RankCandidates(std::vector<IpPortEntry>& items, size_t count) const {
  const LockGuard lock(mutex_);
  __FilterbyBanned(items);
  __SortbyBanned(items);
  if (items.size() > count) items.resize(count);
}

void SimpleIPPortSort::RecordOutcome(const std::string& ip, uint16_t port, bool success) {
  std::string network_key;
  if (currentNetworkKey(network_key) == kNoNet) return;

  const LockGuard lock(mutex_);
  if (!__OutcomeDue(ip, port, success)) return;
  __UpdateRecord(ip, port, success);
  document_.AddOutcome(network_key, ip, port, success, get_unix_time_of_day().seconds);
}

void SimpleIPPortSort::RemoveIpHistory(const std::string& ip) {
  const LockGuard lock(mutex_);
  std::erase_if(_ban_fail_list_, [&](const IpPortHistoryRecord& record) { return record.ip == ip; });
}

void SimpleIPPortSort::HandOver() {
  const LockGuard lock(mutex_);
  SaveHistoryFile();
  handed_over_ = true;
}

void SimpleIPPortSort::__LoadHistoryFile() {
  if (directory_.empty()) return;
  if (const auto text = platform::ReadFile(directory_ + kFileName)) {
    document_.Parse(*text);
    __DropExpiredRecords();
  }
}

void SimpleIPPortSort::SaveHistoryFile() {
  if (handed_over_) return;
  __DropExpiredRecords();
  // A failure loses nothing yet: the next save writes the whole document again.
  if (!directory_.empty()) platform::ReplaceFile(directory_ + kFileName, document_.Print());
}

void SimpleIPPortSort::__DropExpiredRecords() { document_.DropExpired(get_unix_time_of_day().seconds); }

const IpPortHistoryRecord* SimpleIPPortSort::__FindRecord(const std::string& ip, uint16_t port) const {
  const auto record = std::find_if(_ban_fail_list_.begin(), _ban_fail_list_.end(), SameAddress(ip, port));
  return record != _ban_fail_list_.end() ? &*record : nullptr;
}

bool SimpleIPPortSort::__OutcomeDue(const std::string& ip, uint16_t port, bool success) const {
  const IpPortHistoryRecord* record = __FindRecord(ip, port);
  return record == nullptr ||
         TickCount64(true) - (success ? record->last_success : record->last_failure) > kOutcomeSpacingMs;
}

void SimpleIPPortSort::__UpdateRecord(const std::string& ip, uint16_t port, bool success) {
  auto record = std::find_if(_ban_fail_list_.begin(), _ban_fail_list_.end(), SameAddress(ip, port));
  if (record == _ban_fail_list_.end()) record = _ban_fail_list_.insert(record, {ip, port});
  record->history = static_cast<uint8_t>(record->history << 1 | (success ? 0 : 1));
  (success ? record->last_success : record->last_failure).Refresh();
}

bool SimpleIPPortSort::__IsBanned(const IpPortEntry& item) const {
  const IpPortHistoryRecord* record = __FindRecord(item.ip, item.port);
  if (record == nullptr || std::popcount(record->history) < kFailuresToBan) return false;

  int64_t ban_ms = kBanStepMs;
  if (const int in_a_row = std::countr_one(record->history); in_a_row > kFailuresToBan) {
    ban_ms = std::min(kBanStepMs + (in_a_row - kFailuresToBan) * kBanStepMs, kLongestBanMs);
    NORQ_LOG_INFO("%_:%_ ban time:%_", item.ip, item.port, ban_ms);
  }
  return TickCount64(true) - record->last_failure < ban_ms;
}

void SimpleIPPortSort::__FilterbyBanned(std::vector<IpPortEntry>& items) const {
  std::erase_if(items, [this](const IpPortEntry& item) {
    const bool banned = __IsBanned(item);
    if (banned) NORQ_LOG_WARN("ip:%0, port:%1, is ban!!", item.ip, item.port);
    return banned;
  });
}

void SimpleIPPortSort::__SortbyBanned(std::vector<IpPortEntry>& items) const {
  std::shuffle(items.begin(), items.end(), RandomEngine());
  SpreadEqualIps(items);

  const auto record_of = [this](const IpPortEntry& item) { return __FindRecord(item.ip, item.port); };
  const auto known_end = std::stable_partition(items.begin(), items.end(), record_of);
  std::sort(items.begin(), known_end,
            [&](const IpPortEntry& a, const IpPortEntry& b) { return IsHealthier(*record_of(a), *record_of(b)); });
  InterleaveAtRandom(items, known_end);
}

}  // namespace norq::transport
