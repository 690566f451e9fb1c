#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "transport/callback.h"

namespace norq::test {

/// An error kind with its code.
struct Outcome {
  int kind = transport::kEctOK;
  int code = 0;

  bool operator==(const Outcome&) const = default;
};

struct TaskEnd {
  uint32_t taskid = 0;
  Outcome outcome;
  void* context = nullptr;
};

struct Push {
  uint64_t channel_key = 0;
  uint32_t cmdid = 0;
  uint32_t taskid = 0;
  std::string body;
};

struct NetworkReport {
  Outcome outcome;
  std::string ip;
  uint16_t port = 0;

  bool operator==(const NetworkReport&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome);
std::ostream& operator<<(std::ostream& out, const NetworkReport& report);

/// The bytes that a task sends unless the script says otherwise. Whatever the id, they are too few to lengthen the
/// task's time-outs, as 13 would.
std::string RequestOf(uint32_t taskid);

/// The transport's application for its lifetime: it answers from a script and records every upcall. Any thread.
class RecordingCallback final : public transport::Callback {
 public:
  /// The functions are optional, and run on the upcall's thread with no lock held, after it has been recorded.
  struct Script {
    bool authed = true;
    std::map<std::string, std::vector<std::string>> new_dns;
    std::function<void()> on_new_dns;
    /// Gives the request's bytes, or nothing to refuse.
    std::function<std::optional<std::string>(uint32_t taskid, int& error_code)> build_request;
    /// Gives the fail handle.
    std::function<int(uint32_t taskid, const std::string& body, int& error_code)> decode_response;
    std::function<void(const TaskEnd&)> on_task_end;
    std::function<void(const Push&)> on_push;
    int task_end_answer = 0;
    /// An identify request has `kIdentifyCmdId`, the body "identify" and the hash "hash".
    int identify_mode = transport::kIdentifyDone;
    bool accept_identify = true;
  };

  /// In the order of the upcalls.
  struct Record {
    std::vector<std::pair<uint32_t, int>> requests;           ///< Task id and channel.
    std::vector<std::pair<uint32_t, std::string>> responses;  ///< Task id and body.
    std::vector<TaskEnd> ends;
    std::vector<Push> pushes;
    std::vector<std::pair<int, int>> connect_statuses;
    std::vector<transport::TLongLinkStatus> link_states;
    std::vector<NetworkReport> long_link_reports;
    std::vector<NetworkReport> short_link_reports;
    std::vector<std::string> dns_queries;
    std::vector<std::pair<std::string, std::string>> identify_replies;  ///< Response and hash.
    int auth_queries = 0;
    int identify_queries = 0;
    int sync_requests = 0;
    int64_t bytes_sent = 0;
    int64_t bytes_received = 0;
  };

  RecordingCallback() { transport::InstallCallback(this); }
  ~RecordingCallback() override { transport::InstallCallback(nullptr); }

  ///   callback.Change([](auto& script) { script.authed = false; });
  void Change(const std::function<void(Script&)>& change);

  Record Seen() const;
  /// Waits until the record meets `condition`, which runs under the lock.
  [[nodiscard]] bool Await(const std::function<bool(const Record&)>& condition) const;
  /// The task's first end so far.
  std::optional<Outcome> EndOf(uint32_t taskid) const;
  /// Waits for it.
  std::optional<Outcome> AwaitEnd(uint32_t taskid) const;

  bool EnsureAuthed() override;
  void OnTrafficData(int32_t sent, int32_t received) override;
  std::vector<std::string> OnNewDns(const std::string& host) override;
  void OnPush(uint64_t channel_key, uint32_t cmdid, uint32_t taskid, const AutoBuffer& body,
              const AutoBuffer&) override;
  bool Req2Buf(uint32_t taskid, void*, AutoBuffer& body, AutoBuffer&, int& error_code, int channel_select) override;
  int Buf2Resp(uint32_t taskid, void*, const AutoBuffer& body, const AutoBuffer&, int& error_code, int) override;
  int OnTaskEnd(uint32_t taskid, void* task_context, int error_type, int error_code) override;
  void ReportConnectStatus(int status, int longlink_status) override;
  void OnLongLinkNetworkError(transport::ErrCmdType kind, int code, const std::string& ip, uint16_t port) override;
  void OnShortLinkNetworkError(transport::ErrCmdType kind, int code, const std::string& ip, const std::string&,
                               uint16_t port) override;
  void OnLongLinkStateChanged(transport::TLongLinkStatus status) override;
  int GetIdentifyBuffer(AutoBuffer& identify, AutoBuffer& hash, int32_t& cmdid) override;
  bool OnIdentifyResp(const AutoBuffer& response, const AutoBuffer& hash) override;
  void RequestSync() override;

 private:
  /// Adds to the record and gives the script as it stands.
  Script Note(const std::function<void(Record&)>& add);

  mutable std::mutex mutex_;
  Script script_;
  Record record_;
};

}  // namespace norq::test
