#include "transport/longlink/send_queue.h"

#include <algorithm>
#include <utility>

#include "transport/error_codes.h"

namespace norq::transport {
namespace {

SendQueue::WriteResult SendSome(platform::SocketHandle sock, std::string_view bytes) {
  // The hooks may make nothing of an empty body, and a send of nothing looks like a failure.
  if (bytes.empty()) return {};
  const platform::Transfer sent = platform::Send(sock, bytes);
  if (sent.failed()) return {.error = sent.error};
  if (sent.count == 0) return {.error = kErrSendFailed};
  return {.bytes = sent.bytes()};
}

}  // namespace

bool SendQueue::Push(const Task& task, AutoBuffer packet) {
  packet.MovePosition(0, AutoBuffer::kFromStart);
  const LockGuard lock(mutex_);
  entries_.push_back({task.taskid, task.cmdid, task.cgi, !task.send_only, std::move(packet)});
  return entries_.size() == 1;
}

bool SendQueue::Withdraw(uint32_t taskid) {
  const LockGuard lock(mutex_);
  sent_tasks_.erase(taskid);
  if (!entries_.empty() && entries_.front().taskid == taskid) entries_.front().awaits_response = false;

  const auto unwritten = std::find_if(entries_.begin(), entries_.end(),
                                      [taskid](const Entry& entry) { return entry.taskid == taskid && !entry.begun; });
  if (unwritten == entries_.end()) return false;
  entries_.erase(unwritten);
  return true;
}

void SendQueue::Clear() {
  const LockGuard lock(mutex_);
  entries_.clear();
  sent_tasks_.clear();
}

bool SendQueue::empty() const {
  const LockGuard lock(mutex_);
  return entries_.empty();
}

std::optional<SendQueue::WriteResult> SendQueue::WriteOldest(platform::SocketHandle sock, LogRecord& log) {
  LockGuard lock(mutex_);
  if (entries_.empty()) return std::nullopt;
  const std::string_view rest = entries_.front().packet.View().substr(entries_.front().packet.Position());

  // A send takes many times as long as a push, which should not wait for it.
  entries_.front().begun = true;
  lock.unlock();
  NORQ_LOG_INTO(log, LogLevel::kInfo, "task socket send sock:%0, ", sock);
  WriteResult result = SendSome(sock, rest);
  if (result.error != 0) return result;
  lock.lock();

  Entry& entry = entries_.front();
  NORQ_LOG_INTO(log, LogLevel::kInfo, "all send:%_, count:%_, ", result.bytes, entries_.size());
  if (result.bytes == 0 && !rest.empty()) return result;

  if (entry.packet.Position() == 0) result.started_task = entry.taskid;
  NORQ_LOG_INTO(log, LogLevel::kInfo, "sub send taskid:%_, cmdid:%_, %_, len(S:%_, %_/%_), ", entry.taskid, entry.cmdid,
                entry.cgi, result.bytes, rest.size(), entry.packet.Length());
  if (result.bytes < rest.size()) {
    entry.packet.MovePosition(static_cast<ptrdiff_t>(result.bytes), AutoBuffer::kFromCurrent);
  } else {
    if (entry.awaits_response && !entry.cgi.empty()) sent_tasks_[entry.taskid] = std::move(entry.cgi);
    entries_.pop_front();
  }
  return result;
}

std::string SendQueue::SentCgi(uint32_t taskid) const {
  const LockGuard lock(mutex_);
  const auto sent = sent_tasks_.find(taskid);
  return sent != sent_tasks_.end() ? sent->second : std::string();
}

void SendQueue::MarkAnswered(uint32_t taskid) {
  const LockGuard lock(mutex_);
  sent_tasks_.erase(taskid);
}

}  // namespace norq::transport
