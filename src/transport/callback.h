#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/auto_buffer.h"
#include "transport/error_codes.h"
#include "transport/link_status.h"

namespace norq::transport {

/// The answers of `Callback::GetIdentifyBuffer`.
enum IdentifyMode : int {
  kIdentifyNow = 0,    ///< Send this request in place of the heartbeat.
  kIdentifyLater = 1,  ///< Nothing to check at present; ask again before the next heartbeat.
  kIdentifyDone = 2,   ///< The connection needs no further identification.
};

/// The transport's upcalls to the application. They are made on the transport's queue thread unless said otherwise,
/// and may call the transport's operations. Those on other threads must not wait for the queue, which may be waiting
/// for them: they call neither `HasTask` nor `RebuildNetCore`.
class Callback {
 public:
  virtual ~Callback() = default;

  /// Whether tasks with `need_authed` may be sent now.
  virtual bool EnsureAuthed() = 0;
  /// On the links' threads, after each read and write.
  virtual void OnTrafficData(int32_t sent, int32_t received) = 0;
  /// On a look-up's thread. An empty answer leaves the host to the system's resolver.
  virtual std::vector<std::string> OnNewDns(const std::string& host) = 0;
  virtual void OnPush(uint64_t channel_key, uint32_t cmdid, uint32_t taskid, const AutoBuffer& body,
                      const AutoBuffer& extend) = 0;
  /// Builds a task's request, perhaps more than once. False ends the task with `error_code`.
  virtual bool Req2Buf(uint32_t taskid, void* task_context, AutoBuffer& body, AutoBuffer& extend, int& error_code,
                       int channel_select) = 0;
  /// Takes a task's response and answers a `TaskFailHandle`.
  virtual int Buf2Resp(uint32_t taskid, void* task_context, const AutoBuffer& body, const AutoBuffer& extend,
                       int& error_code, int channel_select) = 0;
  /// Once for every accepted task, unless it was stopped or cleared. `error_type` is an `ErrCmdType`.
  virtual int OnTaskEnd(uint32_t taskid, void* task_context, int error_type, int error_code) = 0;
  /// Two `ConnStatus` numbers: of both links together, and of the long link.
  virtual void ReportConnectStatus(int status, int longlink_status) = 0;
  /// The outcome of a connect or a task, good ones included.
  virtual void OnLongLinkNetworkError(ErrCmdType /*kind*/, int /*code*/, const std::string& /*ip*/, uint16_t /*port*/) {
  }
  virtual void OnShortLinkNetworkError(ErrCmdType /*kind*/, int /*code*/, const std::string& /*ip*/,
                                       const std::string& /*host*/, uint16_t /*port*/) {}
  virtual void OnLongLinkStateChanged(TLongLinkStatus /*status*/) {}
  /// On the long link's thread, before a heartbeat. Answers an `IdentifyMode`; `hash` comes back with the reply.
  virtual int GetIdentifyBuffer(AutoBuffer& identify, AutoBuffer& hash, int32_t& cmdid) = 0;
  /// On the long link's thread. True when the connection is now identified.
  virtual bool OnIdentifyResp(const AutoBuffer& response, const AutoBuffer& hash) = 0;
  /// On the shared queue's thread, at intervals while the long link is down.
  virtual void RequestSync() = 0;
};

/// `callback` is not owned: install it before the create event, and null after the destroy event. Waits for
/// running `OnNewDns` calls, whose threads outlive the transport, so it must not be called from one.
void InstallCallback(Callback* callback);

}  // namespace norq::transport
