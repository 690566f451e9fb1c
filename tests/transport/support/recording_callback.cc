#include "transport/support/recording_callback.h"

#include <algorithm>

#include "support/wait.h"
#include "transport/support/test_packets.h"

namespace norq::test {

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << '(' << outcome.kind << ", " << outcome.code << ')';
}

std::ostream& operator<<(std::ostream& out, const NetworkReport& report) {
  return out << report.outcome << " of " << report.ip << ':' << report.port;
}

std::string RequestOf(uint32_t taskid) { return "#" + std::to_string(taskid); }

void RecordingCallback::Change(const std::function<void(Script&)>& change) {
  const std::lock_guard lock(mutex_);
  change(script_);
}

RecordingCallback::Record RecordingCallback::Seen() const {
  const std::lock_guard lock(mutex_);
  return record_;
}

bool RecordingCallback::Await(const std::function<bool(const Record&)>& condition) const {
  return Eventually([&] {
    const std::lock_guard lock(mutex_);
    return condition(record_);
  });
}

std::optional<Outcome> RecordingCallback::EndOf(uint32_t taskid) const {
  const std::lock_guard lock(mutex_);
  const auto end = std::ranges::find(record_.ends, taskid, &TaskEnd::taskid);
  return end == record_.ends.end() ? std::nullopt : std::optional(end->outcome);
}

std::optional<Outcome> RecordingCallback::AwaitEnd(uint32_t taskid) const {
  return Eventually([&] { return EndOf(taskid).has_value(); }) ? EndOf(taskid) : std::nullopt;
}

RecordingCallback::Script RecordingCallback::Note(const std::function<void(Record&)>& add) {
  const std::lock_guard lock(mutex_);
  add(record_);
  return script_;
}

bool RecordingCallback::EnsureAuthed() {
  return Note([](Record& record) { ++record.auth_queries; }).authed;
}

void RecordingCallback::OnTrafficData(int32_t sent, int32_t received) {
  Note([&](Record& record) {
    record.bytes_sent += sent;
    record.bytes_received += received;
  });
}

std::vector<std::string> RecordingCallback::OnNewDns(const std::string& host) {
  Script script = Note([&](Record& record) { record.dns_queries.push_back(host); });
  if (script.on_new_dns) script.on_new_dns();
  return script.new_dns[host];
}

void RecordingCallback::OnPush(uint64_t channel_key, uint32_t cmdid, uint32_t taskid, const AutoBuffer& body,
                               const AutoBuffer&) {
  const Push push{channel_key, cmdid, taskid, std::string(body.View())};
  const Script script = Note([&](Record& record) { record.pushes.push_back(push); });
  if (script.on_push) script.on_push(push);
}

bool RecordingCallback::Req2Buf(uint32_t taskid, void*, AutoBuffer& body, AutoBuffer&, int& error_code,
                                int channel_select) {
  const Script script = Note([&](Record& record) { record.requests.emplace_back(taskid, channel_select); });
  const auto request = script.build_request ? script.build_request(taskid, error_code) : RequestOf(taskid);
  if (request) body.WriteAndAdvance(*request);
  return request.has_value();
}

int RecordingCallback::Buf2Resp(uint32_t taskid, void*, const AutoBuffer& body, const AutoBuffer&, int& error_code,
                                int) {
  const std::string response(body.View());
  const Script script = Note([&](Record& record) { record.responses.emplace_back(taskid, response); });
  return script.decode_response ? script.decode_response(taskid, response, error_code)
                                : transport::kTaskFailHandleNoError;
}

int RecordingCallback::OnTaskEnd(uint32_t taskid, void* task_context, int error_type, int error_code) {
  const TaskEnd end{taskid, {error_type, error_code}, task_context};
  const Script script = Note([&](Record& record) { record.ends.push_back(end); });
  if (script.on_task_end) script.on_task_end(end);
  return script.task_end_answer;
}

void RecordingCallback::ReportConnectStatus(int status, int longlink_status) {
  Note([&](Record& record) { record.connect_statuses.emplace_back(status, longlink_status); });
}

void RecordingCallback::OnLongLinkNetworkError(transport::ErrCmdType kind, int code, const std::string& ip,
                                               uint16_t port) {
  Note([&](Record& record) { record.long_link_reports.push_back({{kind, code}, ip, port}); });
}

void RecordingCallback::OnShortLinkNetworkError(transport::ErrCmdType kind, int code, const std::string& ip,
                                                const std::string&, uint16_t port) {
  Note([&](Record& record) { record.short_link_reports.push_back({{kind, code}, ip, port}); });
}

void RecordingCallback::OnLongLinkStateChanged(transport::TLongLinkStatus status) {
  Note([&](Record& record) { record.link_states.push_back(status); });
}

int RecordingCallback::GetIdentifyBuffer(AutoBuffer& identify, AutoBuffer& hash, int32_t& cmdid) {
  const int mode = Note([](Record& record) { ++record.identify_queries; }).identify_mode;
  if (mode == transport::kIdentifyNow) {
    identify.WriteAndAdvance("identify");
    hash.WriteAndAdvance("hash");
    cmdid = kIdentifyCmdId;
  }
  return mode;
}

bool RecordingCallback::OnIdentifyResp(const AutoBuffer& response, const AutoBuffer& hash) {
  return Note([&](Record& record) { record.identify_replies.emplace_back(response.View(), hash.View()); })
      .accept_identify;
}

void RecordingCallback::RequestSync() {
  Note([](Record& record) { ++record.sync_requests; });
}

}  // namespace norq::test
