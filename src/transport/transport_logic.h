#pragma once

// The transport's face: its public operations and its upcalls, which all pass through one table.

#include <cstdint>
#include <string>
#include <vector>

#include "app/proxy_settings.h"
#include "transport/callback.h"
#include "transport/task_record.h"

namespace norq::transport {

struct DnsAttemptRecord;
struct QueuedTask;

/// Which limit refused a task, in `TaskRefusedReport`.
enum TaskRefusal : int {
  kRefusedByFrequency = 1,  ///< The detail is the time in ms since the same bytes were last sent.
  kRefusedByFlow = 2,       ///< The detail is the request's length.
};

/// Every entry starts out with its default and may be called from any thread. An embedding application may replace one
/// before the create event.
struct TransportApiTable {
  // Upcalls, forwarded to the installed `Callback`. Without one they log an assertion and answer negatively.
  bool (*EnsureAuthed)();
  void (*OnTrafficData)(int32_t sent, int32_t received);
  std::vector<std::string> (*OnNewDns)(const std::string& host);
  void (*OnPush)(uint64_t channel_key, uint32_t cmdid, uint32_t taskid, const AutoBuffer& body,
                 const AutoBuffer& extend);
  bool (*Req2Buf)(uint32_t taskid, void* task_context, AutoBuffer& body, AutoBuffer& extend, int& error_code,
                  int channel_select);
  int (*Buf2Resp)(uint32_t taskid, void* task_context, const AutoBuffer& body, const AutoBuffer& extend,
                  int& error_code, int channel_select);
  int (*OnTaskEnd)(uint32_t taskid, void* task_context, int error_type, int error_code);
  void (*ReportConnectStatus)(int status, int longlink_status);
  void (*OnLongLinkNetworkError)(ErrCmdType kind, int code, const std::string& ip, uint16_t port);
  void (*OnShortLinkNetworkError)(ErrCmdType kind, int code, const std::string& ip, const std::string& host,
                                  uint16_t port);
  void (*OnLongLinkStateChanged)(TLongLinkStatus status);
  int (*GetIdentifyBuffer)(AutoBuffer& identify, AutoBuffer& hash, int32_t& cmdid);
  bool (*OnIdentifyResp)(const AutoBuffer& response, const AutoBuffer& hash);
  void (*RequestSync)();

  // Reports, which do nothing by default.
  /// Asks for the short-link hosts that a diagnosis should try.
  void (*NetCheckHostsHook)(std::vector<std::string>& hosts);
  void (*TaskFinishedReport)(const QueuedTask& task);
  /// `kind` is a `TaskRefusal`.
  void (*TaskRefusedReport)(int kind, const Task& task, uint32_t& detail);
  void (*ReportDnsAttempt)(const DnsAttemptRecord& attempt);

  // Operations. The addresses are process-wide settings; what concerns tasks and links needs a created transport, and
  // is carried out later on its queue, in calling order.
  void (*SetLongLink)(const std::string& host, const std::vector<uint16_t>& ports, const std::string& debug_ip);
  void (*SetShortlink)(uint16_t port, const std::string& debug_ip);
  /// An empty `ip` removes the host's entry.
  void (*SetDebugIP)(const std::string& host, const std::string& ip);
  void (*SetBackupIPs)(const std::string& host, const std::vector<std::string>& ips);
  /// True promises one `OnTaskEnd`, unless the task is stopped or cleared. False, without a transport or while its
  /// queue is backed up, promises none.
  bool (*StartTask)(const Task& task);
  /// Drops the task without reporting an end.
  void (*StopTask)(uint32_t taskid);
  /// Waits for the queue's answer.
  bool (*HasTask)(uint32_t taskid);
  /// Reconnects, and starts every running task over.
  void (*RedoTasks)();
  /// Drops every task without reporting an end, and the long link with them.
  void (*ClearTasks)();
  /// Replaces the transport with a fresh one. The old one's tasks end with `kErrReset`.
  void (*RebuildNetCore)();
  void (*SetKeeperStrategy)(uint32_t period_ms, uint32_t keep_time_ms);
  void (*KeepSignal)();
  void (*StopSignal)();
  void (*MakeSureLongLinkConnect)();
  bool (*IsLongLinkReady)();
  /// Blocks while it tries an HTTP request for `test_host`, or failing that for `ips`, through the proxy.
  bool (*ProxyIsAvailable)(const ProxySettings& proxy, const std::string& test_host,
                           const std::vector<std::string>& ips);
  /// The task id of heartbeats.
  uint32_t (*ReservedNoopTaskId)();
};

extern constinit TransportApiTable transport_api_table;

// Each name is its entry of the table: it is called like a function, and replaced by assigning to it.
inline constexpr auto& EnsureAuthed = transport_api_table.EnsureAuthed;
inline constexpr auto& OnTrafficData = transport_api_table.OnTrafficData;
inline constexpr auto& OnNewDns = transport_api_table.OnNewDns;
inline constexpr auto& OnPush = transport_api_table.OnPush;
inline constexpr auto& Req2Buf = transport_api_table.Req2Buf;
inline constexpr auto& Buf2Resp = transport_api_table.Buf2Resp;
inline constexpr auto& OnTaskEnd = transport_api_table.OnTaskEnd;
inline constexpr auto& ReportConnectStatus = transport_api_table.ReportConnectStatus;
inline constexpr auto& OnLongLinkNetworkError = transport_api_table.OnLongLinkNetworkError;
inline constexpr auto& OnShortLinkNetworkError = transport_api_table.OnShortLinkNetworkError;
inline constexpr auto& OnLongLinkStateChanged = transport_api_table.OnLongLinkStateChanged;
inline constexpr auto& GetIdentifyBuffer = transport_api_table.GetIdentifyBuffer;
inline constexpr auto& OnIdentifyResp = transport_api_table.OnIdentifyResp;
inline constexpr auto& RequestSync = transport_api_table.RequestSync;
inline constexpr auto& NetCheckHostsHook = transport_api_table.NetCheckHostsHook;
inline constexpr auto& TaskFinishedReport = transport_api_table.TaskFinishedReport;
inline constexpr auto& TaskRefusedReport = transport_api_table.TaskRefusedReport;
inline constexpr auto& ReportDnsAttempt = transport_api_table.ReportDnsAttempt;
inline constexpr auto& SetLongLink = transport_api_table.SetLongLink;
inline constexpr auto& SetShortlink = transport_api_table.SetShortlink;
inline constexpr auto& SetDebugIP = transport_api_table.SetDebugIP;
inline constexpr auto& SetBackupIPs = transport_api_table.SetBackupIPs;
inline constexpr auto& StartTask = transport_api_table.StartTask;
inline constexpr auto& StopTask = transport_api_table.StopTask;
inline constexpr auto& HasTask = transport_api_table.HasTask;
inline constexpr auto& RedoTasks = transport_api_table.RedoTasks;
inline constexpr auto& ClearTasks = transport_api_table.ClearTasks;
inline constexpr auto& RebuildNetCore = transport_api_table.RebuildNetCore;
inline constexpr auto& SetKeeperStrategy = transport_api_table.SetKeeperStrategy;
inline constexpr auto& KeepSignal = transport_api_table.KeepSignal;
inline constexpr auto& StopSignal = transport_api_table.StopSignal;
inline constexpr auto& MakeSureLongLinkConnect = transport_api_table.MakeSureLongLinkConnect;
inline constexpr auto& IsLongLinkReady = transport_api_table.IsLongLinkReady;
inline constexpr auto& ProxyIsAvailable = transport_api_table.ProxyIsAvailable;
inline constexpr auto& ReservedNoopTaskId = transport_api_table.ReservedNoopTaskId;

// The slots on the process-wide events, connected when the library is loaded.
void onCreate();
void onDestroy();
void onNetworkChange();
/// Passes the transport's own traffic on to `OnTrafficData`.
void OnNetworkDataChange(const char* tag, int64_t sent, int64_t received);

}  // namespace norq::transport
