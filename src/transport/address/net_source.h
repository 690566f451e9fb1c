#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transport/address/simple_ipport_sort.h"
#include "transport/connect_profile.h"

namespace norq {
class ActiveLogic;
}  // namespace norq

namespace norq::transport {

class ResolverPair;

/// Where a connection gets its candidate addresses: the debug addresses when there are any, otherwise what the hosts
/// resolve to, ranked by how earlier connects fared and topped up with backup addresses.
///
/// The configuration is process-wide, and may be set before the object exists. Every operation may be called from any
/// thread.
class NetSource {
 public:
  /// Every host is tried on every port. An empty host list keeps the previous one; a debug ip replaces all resolution.
  static void SetLongLink(const std::vector<std::string>& hosts, const std::vector<uint16_t>& ports,
                          const std::string& debug_ip);
  static void SetShortlink(uint16_t port, const std::string& debug_ip);
  /// Holds for both kinds of link, over their own debug ips. An empty `ip` removes it.
  static void SetDebugIP(const std::string& host, const std::string& ip);
  static void SetBackupIPs(const std::string& host, const std::vector<std::string>& ips);
  /// Brings the configuration back to what it is at load.
  static void ResetConfigurationForTest();

  static std::vector<std::string> GetLongLinkHosts();
  static std::vector<uint16_t> GetLongLinkPorts();
  static std::string GetLongLinkDebugIP();
  static std::string GetShortLinkDebugIP();
  static uint16_t GetShortLinkPort();

  /// "ip:port:host:source" for each candidate, joined by '|'.
  static std::string DumpIpPortList(const std::vector<IpPortEntry>& items);

  /// Loads the history from under `app::GetAppFilePath`; the destructor saves it. `active_logic` must outlive this.
  explicit NetSource(ActiveLogic& active_logic);
  ~NetSource();

  /// Fills the empty `items` in connect order. Blocks for the look-ups, which cancelling `resolvers` ends. False when
  /// there is no candidate, except that a debug address without a port answers true.
  bool GetLongLinkItems(std::vector<IpPortEntry>& items, ResolverPair& resolvers);
  /// The same for a short link to one of `hosts`.
  bool GetShortLinkItems(const std::vector<std::string>& hosts, std::vector<IpPortEntry>& items,
                         ResolverPair& resolvers);

  void ReportLongIP(bool success, const std::string& ip, uint16_t port);
  void ReportShortIP(bool success, const std::string& ip, const std::string& host, uint16_t port);
  /// Forgets how `ip` has fared, until the next `ClearCache`.
  void RemoveIpHistory(const std::string& ip);
  /// Saves the history and reads it anew for the current network, which lifts every ban.
  void ClearCache();
  /// Saves the history for a successor that is built while this object lives on; from then on nothing is saved.
  void HandOverHistory() { history_.HandOver(); }

 private:
  enum class LinkKind { kLong, kShort };
  enum class Step { kResolve, kBackup };

  /// What the steps that build one candidate list share.
  struct ListBuild {
    std::vector<IpPortEntry>& items;
    ResolverPair& resolvers;
    LinkKind link;
  };

  static bool __LongLinkDebugItems(std::vector<IpPortEntry>& items);
  static bool __ShortLinkDebugItems(const std::vector<std::string>& hosts, std::vector<IpPortEntry>& items);
  static std::vector<std::string> __LookupBackupIPs(const std::string& host);
  static std::vector<uint16_t> PortsOf(LinkKind link);

  void __BuildHostItems(const ListBuild& build, const std::vector<std::string>& hosts);
  void SpreadWhileActive(const ListBuild& build, const std::vector<std::string>& hosts);
  void SpreadWhileInactive(const ListBuild& build, const std::vector<std::string>& hosts);
  /// Adds candidates of `host` while the whole list is shorter than `limit`. Returns the list's length, or 0 when the
  /// host has no address.
  size_t __MakeIPPorts(const ListBuild& build, const std::string& host, size_t limit, Step step);
  bool AddResolved(const ListBuild& build, const std::string& host, size_t limit) const;
  static bool AddBackups(const ListBuild& build, const std::string& host, size_t limit);

  const ActiveLogic& active_logic_;
  SimpleIPPortSort history_;
};

}  // namespace norq::transport
