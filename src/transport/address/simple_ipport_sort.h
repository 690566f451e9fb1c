#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/lock.h"
#include "runtime/tick.h"
#include "transport/address/history_document.h"
#include "transport/connect_profile.h"

namespace norq::transport {

/// How one address has fared on the current network. The ticks are not stored, so no ban outlives the record.
struct IpPortHistoryRecord {
  std::string ip;
  uint16_t port = 0;
  uint8_t history = 0;  ///< The last eight outcomes: bit 0 is the newest, a set bit a failure.
  TickCount64 last_failure{};
  TickCount64 last_success{};
};

/// Remembers, per network, how connects to each address have fared; bans those that keep failing and orders the rest.
///
/// The history is kept in "host/ipportrecords2.xml" under `app::GetAppFilePath`, and works all the same when that file
/// cannot be read or written, or the path is empty. Every operation may be called from any thread.
class SimpleIPPortSort {
 public:
  /// Loads the file.
  SimpleIPPortSort();
  /// Saves it.
  ~SimpleIPPortSort();

  /// Rebuilds the records for the network that is current now.
  void InitHistory2BannedList(bool save_first);
  /// Drops the banned candidates, orders the others and keeps at most `count`. Known addresses come healthiest first,
  /// with the unknown ones mixed in at random.
  void RankCandidates(std::vector<IpPortEntry>& items, size_t count) const;
  /// Ignored without a network, and within ten seconds of the same outcome for the same address.
  void RecordOutcome(const std::string& ip, uint16_t port, bool success);
  /// The stored history keeps the ip, so it returns at the next rebuild.
  void RemoveIpHistory(const std::string& ip);
  /// Saves the history for a successor that loads it while this object lives on, and saves nothing after that, which
  /// could overwrite what the successor has saved meanwhile.
  void HandOver();

 private:
  // Once the object is built, these need `mutex_`.
  void __LoadHistoryFile();
  void SaveHistoryFile();
  void __DropExpiredRecords();
  const IpPortHistoryRecord* __FindRecord(const std::string& ip, uint16_t port) const;
  bool __OutcomeDue(const std::string& ip, uint16_t port, bool success) const;
  void __UpdateRecord(const std::string& ip, uint16_t port, bool success);
  bool __IsBanned(const IpPortEntry& item) const;
  void __FilterbyBanned(std::vector<IpPortEntry>& items) const;
  void __SortbyBanned(std::vector<IpPortEntry>& items) const;

  const std::string directory_;
  HistoryDocument document_;
  mutable SysMutex mutex_;
  std::vector<IpPortHistoryRecord> _ban_fail_list_;
  bool handed_over_ = false;
};

}  // namespace norq::transport
