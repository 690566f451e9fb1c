#include "queue/message_queue.h"

#include <algorithm>

#include "queue/registry.h"

namespace norq::MessageQueue {
namespace {

// Throughout, whatever may own a payload or a handler is declared before the registry and so destroyed after its lock
// is released: such a destructor may itself post or cancel.

bool Admits(QueueRecord& record, const Message& message) {
  if (!message.refusable || record.messages.size() < MAX_MQ_SIZE) return true;
  if (!std::exchange(record.backlog_dumped, true)) NORQ_LOG_WARN("%_", record.messages.DumpQueueText());
  NORQ_ASSERT_FAILED("false", "Over MAX_MQ_SIZE");
  return false;
}

/// Takes the entry unless it is refused, and gives it a post number unless it has one. May release the registry.
MessagePost_t Enqueue(LockedRegistry& registry, QueueRecord* record, QueuedMessagePtr& entry) {
  if (record == nullptr || !Admits(*record, entry->message)) return KInvalidPost;
  if (entry->postid.seq == 0) entry->postid.seq = registry.NextSeq();
  const MessagePost_t post = entry->postid;
  const uint64_t due_tick = entry->record_time + entry->RemainingMs(entry->record_time);
  record->messages.Append(std::move(entry));
  if (due_tick < record->wake_tick) registry.WakeLast(*record);
  return post;
}

QueuedMessagePtr MakeEntry(const HandlerId_t& handler, Message&& message, const Timing_t& timing) {
  return std::make_shared<QueuedMessage>(MessagePost_t{handler}, std::move(message), timing);
}

enum class Numbering { kWhenQueued, kAlways };

/// Posts `entry` in place of the queued message of the same handler and kind, unless `keep_old(old)`. With
/// `Numbering::kAlways` the entry draws a post number even when it is dropped or takes over the old one's.
template <class KeepOld>
MessagePost_t PostOnePerKind(QueuedMessagePtr entry, Numbering numbering, KeepOld keep_old) {
  MessageList::Removed removed;
  LockedRegistry registry;
  QueueRecord* const record = registry.Find(entry->postid.reg.queue);
  if (record == nullptr) return KInvalidPost;
  if (numbering == Numbering::kAlways) entry->postid.seq = registry.NextSeq();
  const QueuedMessage* const old = record->messages.Find([&](const QueuedMessage& queued) {
    return queued.postid.reg == entry->postid.reg && queued.message.kind == entry->message.kind;
  });
  if (old != nullptr) {
    if (keep_old(*old)) return old->postid;
    entry->postid = old->postid;
    record->messages.RemoveIf([old](const QueuedMessage& queued) { return &queued == old; }, removed);
  }
  return Enqueue(registry, record, entry);
}

enum class UnknownQueue { kIgnore, kAssert };

template <class Predicate>
bool Cancel(QueueId_t queue, UnknownQueue unknown, Predicate matches) {
  MessageList::Removed removed;
  LockedRegistry registry;
  QueueRecord* const record = unknown == UnknownQueue::kAssert ? registry.Expect(queue) : registry.Find(queue);
  if (record != nullptr) record->messages.RemoveIf(matches, removed);
  return !removed.empty();
}

/// Logs the assertion `expression` when `id` is 0.
bool IsSet(uint64_t id, const char* expression) {
  if (id == 0) NORQ_ASSERT_FAILED(expression);
  return id != 0;
}

}  // namespace

std::string CallName(const SourceSite& site) {
  std::string name;
  name.reserve(site.file.size() + 1 + site.function.size());
  name.append(site.file).append(1, ':').append(site.function);
  return name;
}

bool IsBackedUp(QueueId_t queue) {
  LockedRegistry registry;
  const QueueRecord* const record = registry.Find(queue);
  return record != nullptr && record->messages.size() >= MAX_MQ_SIZE;
}

HandlerId_t RegisterHandler(HandlerFunc handler, bool accepts_broadcast, QueueId_t queue) {
  if (!handler) NORQ_ASSERT_FAILED("bool(_handler)");
  const auto entry = std::make_shared<HandlerEntry>(HandlerEntry{{}, std::move(handler), accepts_broadcast});
  LockedRegistry registry;
  QueueRecord* const record = registry.Expect(queue);
  if (record == nullptr) return {};
  entry->id = {queue, registry.NextSeq()};
  record->handlers.push_back(entry);
  return entry->id;
}

HandlerId_t RegisterAsyncHandler(QueueId_t queue) {
  if (queue == KInvalidQueueID) NORQ_ASSERT_FAILED("0 != id");
  return RegisterHandler(RunInvokeMessage, false, queue);
}

void UnregisterHandler(const HandlerId_t& handler) {
  if (!IsSet(handler.queue, "0 != _handlerid.queue") || !IsSet(handler.seq, "0 != _handlerid.seq")) return;
  std::shared_ptr<const HandlerEntry> removed;
  LockedRegistry registry;
  QueueRecord* const record = registry.Find(handler.queue);
  if (record == nullptr) return;
  if (const auto it = std::ranges::find(record->handlers, handler, &HandlerEntry::id); it != record->handlers.end()) {
    removed = std::move(*it);
    record->handlers.erase(it);
  }
}

HandlerId_t QueueInvokeHandler(QueueId_t queue) {
  LockedRegistry registry;
  const QueueRecord* const record = registry.Find(queue);
  return record != nullptr ? record->invoke_handler : HandlerId_t{};
}

void RunInvokeMessage(const MessagePost_t& /*post*/, Message& message) { std::any_cast<Call&>(message.payload1)(); }

MessagePost_t PostMessage(const HandlerId_t& handler, Message message, const Timing_t& timing) {
  QueuedMessagePtr entry = MakeEntry(handler, std::move(message), timing);
  LockedRegistry registry;
  return Enqueue(registry, registry.Find(handler.queue), entry);
}

MessagePost_t BroadcastMessage(QueueId_t queue, Message message, const Timing_t& timing) {
  QueuedMessagePtr entry = MakeEntry({queue}, std::move(message), timing);
  LockedRegistry registry;
  return Enqueue(registry, registry.Expect(queue), entry);
}

MessagePost_t FasterMessage(const HandlerId_t& handler, Message message, const Timing_t& timing) {
  QueuedMessagePtr entry = MakeEntry(handler, std::move(message), timing);
  const QueuedMessage& fresh = *entry;
  return PostOnePerKind(std::move(entry), Numbering::kAlways, [&](const QueuedMessage& old) {
    const uint64_t now = CurrentTickMs();
    return old.RemainingMs(now) < fresh.RemainingMs(now);
  });
}

MessagePost_t SingletonMessage(bool replace, const HandlerId_t& handler, Message message, const Timing_t& timing) {
  return PostOnePerKind(MakeEntry(handler, std::move(message), timing), Numbering::kWhenQueued,
                        [=](const QueuedMessage&) { return !replace; });
}

MessagePost_t PostNamedCall(const HandlerId_t& handler, Call call, MessageKind kind, std::string name,
                            const Timing_t& timing) {
  return PostMessage(handler, Message(kind, std::move(call), std::move(name)), timing);
}

MessagePost_t TryPostNamedCall(const HandlerId_t& handler, Call call, MessageKind kind, std::string name) {
  Message message(kind, std::move(call), std::move(name));
  message.refusable = true;
  return PostMessage(handler, std::move(message));
}

bool CancelPost(const MessagePost_t& post) {
  if (!IsSet(post.reg.queue, "0 != _postid.reg.queue") || !IsSet(post.seq, "0 != _postid.seq")) return false;
  return Cancel(post.reg.queue, UnknownQueue::kAssert,
                [&](const QueuedMessage& queued) { return queued.postid == post; });
}

void CancelHandler(const HandlerId_t& handler) {
  if (!IsSet(handler.queue, "0 != _handlerid.queue")) return;
  Cancel(handler.queue, UnknownQueue::kIgnore,
         [&](const QueuedMessage& queued) { return queued.postid.reg == handler; });
}

void CancelKind(const HandlerId_t& handler, MessageKind kind) {
  if (!IsSet(handler.queue, "0 != _handlerid.queue")) return;
  Cancel(handler.queue, UnknownQueue::kAssert,
         [&](const QueuedMessage& queued) { return queued.postid.reg == handler && queued.message.kind == kind; });
}

void HandlerGuard::Release() {
  UnregisterHandler(id_);
  CancelHandler(id_);
}

void HandlerGuard::ReleaseAndWait() {
  Release();
  WaitHandlerIdle(id_);
}

}  // namespace norq::MessageQueue
