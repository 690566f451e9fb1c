#include "transport/address/net_source.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

#include "app/active_logic.h"
#include "log/log.h"
#include "runtime/lock.h"
#include "runtime/no_destructor.h"
#include "runtime/random.h"
#include "transport/address/resolver_pair.h"
#include "transport/transport_logic.h"

namespace norq::transport {
namespace {

constexpr size_t kCandidateLimit = 5;
/// While the application is inactive, the hosts share this many places for resolved addresses.
constexpr size_t kInactiveResolvedLimit = 4;

struct AddressConfiguration {
  std::vector<std::string> long_link_hosts;
  std::vector<uint16_t> long_link_ports;
  std::string long_link_debug_ip;
  std::map<std::string, std::string> debug_ips;                ///< By host.
  std::map<std::string, std::vector<std::string>> backup_ips;  ///< By host.
  uint16_t short_link_port = 0;
  std::string short_link_debug_ip;
};

/// The process-wide configuration, under the address lock for as long as this object lives.
class LockedConfiguration {
 public:
  AddressConfiguration& operator*() const { return shared_.configuration; }
  AddressConfiguration* operator->() const { return &shared_.configuration; }

 private:
  struct Shared {
    SysMutex mutex;
    AddressConfiguration configuration;
  };

  static Shared& Instance() {
    static NoDestructor<Shared> shared;
    return *shared;
  }

  Shared& shared_ = Instance();
  const LockGuard<SysMutex> lock_{shared_.mutex};
};

void AppendCandidates(std::vector<IpPortEntry>& items, const std::vector<std::string>& ips,
                      const std::vector<uint16_t>& ports, IpSourceKind source, const std::string& host) {
  for (const std::string& ip : ips) {
    for (const uint16_t port : ports) items.push_back({ip, port, source, host});
  }
}

/// Uses the first host that has a debug ip of its own, else the link's debug ip. False when there is neither.
bool AppendDebugCandidates(std::vector<IpPortEntry>& items, const std::map<std::string, std::string>& debug_ips,
                           const std::vector<std::string>& hosts, const std::vector<uint16_t>& ports,
                           const std::string& link_debug_ip) {
  for (const std::string& host : hosts) {
    if (const auto own = debug_ips.find(host); own != debug_ips.end()) {
      AppendCandidates(items, {own->second}, ports, IpSourceKind::DebugIP, host);
      return true;
    }
  }
  if (link_debug_ip.empty()) return false;
  AppendCandidates(items, {link_debug_ip}, ports, IpSourceKind::DebugIP, hosts.empty() ? "" : hosts.front());
  return true;
}

/// Drops the `ips` that `items` already has, but only while there are more than it takes to fill the list.
void DropSurplusDuplicates(std::vector<std::string>& ips, size_t port_count, const std::vector<IpPortEntry>& items,
                           size_t limit) {
  if (items.size() > limit) return;
  size_t quota = limit - items.size();
  if (quota < port_count) quota += port_count;

  for (auto ip = ips.begin(); ip != ips.end() && ips.size() * port_count > quota;) {
    const bool listed =
        std::any_of(items.begin(), items.end(), [&](const IpPortEntry& item) { return item.ip == *ip; });
    ip = listed ? ips.erase(ip) : std::next(ip);
  }
}

/// What the application has set while the look-up ran holds over what it found.
void RememberBackupIps(const std::string& host, const std::vector<std::string>& ips) {
  const LockedConfiguration configuration;
  if (auto& backups = configuration->backup_ips[host]; backups.empty()) backups = ips;
}

}  // namespace

void NetSource::SetLongLink(const std::vector<std::string>& hosts, const std::vector<uint16_t>& ports,
                            const std::string& debug_ip) {
  const LockedConfiguration configuration;
  {
    LogRecord line = NORQ_LOG_GROUP();
    NORQ_LOG_INTO(line, LogLevel::kInfo, "task set longlink server addr, ");
    for (const std::string& host : hosts) NORQ_LOG_INTO(line, LogLevel::kInfo, "host:%_ ", host);
    for (const uint16_t port : ports) NORQ_LOG_INTO(line, LogLevel::kInfo, "port:%_ ", port);
    NORQ_LOG_INTO(line, LogLevel::kInfo, "debugip:%_", debug_ip);
  }

  configuration->long_link_debug_ip = debug_ip;
  if (hosts.empty()) {
    NORQ_LOG_ERROR("host list should not be empty");
  } else {
    configuration->long_link_hosts = hosts;
  }
  configuration->long_link_ports = ports;
}

void NetSource::SetShortlink(uint16_t port, const std::string& debug_ip) {
  const LockedConfiguration configuration;
  NORQ_LOG_INFO("task set shortlink server addr, port:%_, debugip:%_", port, debug_ip);
  configuration->short_link_port = port;
  configuration->short_link_debug_ip = debug_ip;
}

void NetSource::SetDebugIP(const std::string& host, const std::string& ip) {
  const LockedConfiguration configuration;
  NORQ_LOG_INFO("task set debugip:%_ for host:%_", ip, host);
  if (ip.empty()) {
    configuration->debug_ips.erase(host);
  } else {
    configuration->debug_ips[host] = ip;
  }
}

void NetSource::SetBackupIPs(const std::string& host, const std::vector<std::string>& ips) {
  const LockedConfiguration configuration;
  LogRecord line = NORQ_LOG_GROUP();
  NORQ_LOG_INTO(line, LogLevel::kInfo, "task set backup server addr, host:%_", host);
  for (const std::string& ip : ips) NORQ_LOG_INTO(line, LogLevel::kInfo, "ip:%_ ", ip);
  configuration->backup_ips[host] = ips;
}

void NetSource::ResetConfigurationForTest() { *LockedConfiguration() = {}; }

std::vector<std::string> NetSource::GetLongLinkHosts() { return LockedConfiguration()->long_link_hosts; }

std::vector<uint16_t> NetSource::GetLongLinkPorts() { return LockedConfiguration()->long_link_ports; }

std::string NetSource::GetLongLinkDebugIP() { return LockedConfiguration()->long_link_debug_ip; }

std::string NetSource::GetShortLinkDebugIP() { return LockedConfiguration()->short_link_debug_ip; }

uint16_t NetSource::GetShortLinkPort() { return LockedConfiguration()->short_link_port; }

std::string NetSource::DumpIpPortList(const std::vector<IpPortEntry>& items) {
  std::string text;
  for (const IpPortEntry& item : items) {
    if (!text.empty()) text += '|';
    text += FormatTypeSafe("%_:%_:%_:%_", item.ip, item.port, item.host, IpSourceText(item.source));
  }
  return text;
}

NetSource::NetSource(ActiveLogic& active_logic) : active_logic_(active_logic) { NORQ_SCOPE_LOG(LogLevel::kInfo); }

NetSource::~NetSource() { NORQ_SCOPE_LOG(LogLevel::kInfo); }

bool NetSource::GetLongLinkItems(std::vector<IpPortEntry>& items, ResolverPair& resolvers) {
  NORQ_SCOPE_LOG(LogLevel::kInfo);
  if (__LongLinkDebugItems(items)) return true;

  const std::vector<std::string> hosts = GetLongLinkHosts();
  if (hosts.empty()) {
    NORQ_LOG_ERROR("longlink host empty.");
    return false;
  }
  __BuildHostItems({items, resolvers, LinkKind::kLong}, hosts);
  return !items.empty();
}

bool NetSource::GetShortLinkItems(const std::vector<std::string>& hosts, std::vector<IpPortEntry>& items,
                                  ResolverPair& resolvers) {
  if (__ShortLinkDebugItems(hosts, items)) return true;
  if (hosts.empty()) return false;
  __BuildHostItems({items, resolvers, LinkKind::kShort}, hosts);
  return !items.empty();
}

void NetSource::ReportLongIP(bool success, const std::string& ip, uint16_t port) {
  if (!success) NORQ_LOG_INFO("_is_success=%0, ip=%1, port=%2", success, ip, port);
  if (!ip.empty() && port != 0) history_.RecordOutcome(ip, port, success);
}

void NetSource::ReportShortIP(bool success, const std::string& ip, const std::string& host, uint16_t port) {
  if (!success) NORQ_LOG_INFO("_is_success=%0, ip=%1, port=%2 host=%3", success, ip, port, host);
  if (!ip.empty()) history_.RecordOutcome(ip, port, success);
}

void NetSource::RemoveIpHistory(const std::string& ip) { history_.RemoveIpHistory(ip); }

void NetSource::ClearCache() {
  NORQ_SCOPE_LOG(LogLevel::kInfo);
  history_.InitHistory2BannedList(true);
}

bool NetSource::__LongLinkDebugItems(std::vector<IpPortEntry>& items) {
  const LockedConfiguration configuration;
  return AppendDebugCandidates(items, configuration->debug_ips, configuration->long_link_hosts,
                               configuration->long_link_ports, configuration->long_link_debug_ip);
}

bool NetSource::__ShortLinkDebugItems(const std::vector<std::string>& hosts, std::vector<IpPortEntry>& items) {
  const LockedConfiguration configuration;
  return AppendDebugCandidates(items, configuration->debug_ips, hosts, {configuration->short_link_port},
                               configuration->short_link_debug_ip);
}

std::vector<std::string> NetSource::__LookupBackupIPs(const std::string& host) {
  const LockedConfiguration configuration;
  const auto found = configuration->backup_ips.find(host);
  return found != configuration->backup_ips.end() ? found->second : std::vector<std::string>{};
}

std::vector<uint16_t> NetSource::PortsOf(LinkKind link) {
  return link == LinkKind::kLong ? GetLongLinkPorts() : std::vector{GetShortLinkPort()};
}

void NetSource::__BuildHostItems(const ListBuild& build, const std::vector<std::string>& hosts) {
  if (active_logic_.ActiveFlag()) {
    SpreadWhileActive(build, hosts);
  } else {
    SpreadWhileInactive(build, hosts);
  }
}

void NetSource::SpreadWhileActive(const ListBuild& build, const std::vector<std::string>& hosts) {
  size_t limit = kCandidateLimit;
  size_t productive = 0;
  for (const Step step : {Step::kResolve, Step::kBackup}) {
    for (const std::string& host : hosts) {
      // A list that one source has filled alone gets one more place, for a second source.
      if (productive == 1 && build.items.size() == kCandidateLimit) limit = kCandidateLimit + 1;
      if (__MakeIPPorts(build, host, limit, step) != 0) ++productive;
    }
  }
}

void NetSource::SpreadWhileInactive(const ListBuild& build, const std::vector<std::string>& hosts) {
  const size_t share = kInactiveResolvedLimit / hosts.size();
  const size_t hosts_with_one_more = kInactiveResolvedLimit % hosts.size();
  for (size_t i = 0, limit = 0; i < hosts.size() && limit < kInactiveResolvedLimit; ++i) {
    limit += share + (i < hosts_with_one_more ? 1 : 0);
    __MakeIPPorts(build, hosts[i], limit, Step::kResolve);
  }
  for (const std::string& host : hosts) __MakeIPPorts(build, host, kCandidateLimit, Step::kBackup);
}

size_t NetSource::__MakeIPPorts(const ListBuild& build, const std::string& host, size_t limit, Step step) {
  const bool has_address = step == Step::kResolve ? AddResolved(build, host, limit) : AddBackups(build, host, limit);
  return has_address ? build.items.size() : 0;
}

bool NetSource::AddResolved(const ListBuild& build, const std::string& host, size_t limit) const {
  LogRecord lines = NORQ_LOG_GROUP();
  const auto [ips, source] = build.resolvers.Resolve(host, [&](const DnsAttemptRecord& attempt, size_t count) {
    ReportDnsAttempt(attempt);
    const bool answered = attempt.error_kind == kEctOK;
    if (attempt.resolver == ResolverKind::kApplication) {
      NORQ_LOG_INTO(lines, LogLevel::kDebug, "link host:%_, new dns ret:%_, size:%_ ", host, answered, count);
    } else {
      NORQ_LOG_INTO(lines, LogLevel::kDebug, "dns ret:%_, size:%_,", answered, count);
    }
  });
  if (ips.empty()) return false;

  std::vector<IpPortEntry> fresh;
  AppendCandidates(fresh, ips, PortsOf(build.link), source, host);
  history_.RankCandidates(fresh, limit - std::min(limit, build.items.size()));
  std::move(fresh.begin(), fresh.end(), std::back_inserter(build.items));
  return true;
}

bool NetSource::AddBackups(const ListBuild& build, const std::string& host, size_t limit) {
  std::vector<std::string> ips = __LookupBackupIPs(host);
  NORQ_LOG_DEBUG("link host:%_, backup ips size:%_", host, ips.size());
  if (ips.empty()) {
    ips = build.resolvers.ResolveWithSystem(host);
    if (ips.empty()) return false;
    RememberBackupIps(host, ips);
  }

  // Backups bypass the bans: they are the last resort, and a list must not come out empty for its history.
  std::vector<IpPortEntry>& items = build.items;
  const std::vector<uint16_t> ports = PortsOf(build.link);
  const auto listed = static_cast<ptrdiff_t>(items.size());
  DropSurplusDuplicates(ips, ports.size(), items, limit);
  AppendCandidates(items, ips, ports, IpSourceKind::BackupIP, host);
  std::shuffle(items.begin() + listed, items.end(), RandomEngine());
  if (items.size() > limit) items.resize(limit);
  return true;
}

}  // namespace norq::transport
