#include "transport/task/link_notice_relay.h"

#include <utility>

#include "queue/message_queue.h"
#include "transport/link_packer_hooks.h"
#include "transport/longlink/long_link.h"

namespace norq::transport {

bool LinkResponse::IsPush() const { return type == kEctOK && longlink_is_push(cmdid, taskid, body, extension); }

template <class Deliver>
void LinkNoticeRelay::Post(const char* name, Deliver deliver) {
  auto call = [this, deliver = std::move(deliver), epoch = epoch_.load()] { deliver(/*cancelled=*/epoch != epoch_); };
  MessageQueue::PostNamedCall(handler_, std::move(call), MessageQueue::kNoKind, name);
}

void LinkNoticeRelay::ListenTo(LongLink& link) {
  link.OnSend = [this](uint32_t taskid) {
    Post("link_notice_relay.cc:__OnSend", [=, this](bool cancelled) {
      if (!cancelled) listener_.__OnSend(taskid);
    });
  };
  link.OnRecv = [this](uint32_t taskid, size_t cached_size, size_t total_size) {
    Post("link_notice_relay.cc:__OnRecv", [=, this](bool cancelled) {
      if (!cancelled) listener_.__OnRecv(taskid, cached_size, total_size);
    });
  };
  link.OnResponse = [this](ErrCmdType type, int code, uint32_t cmdid, uint32_t taskid, AutoBuffer& body,
                           AutoBuffer& extension, const LongLink::ProfilePtr& profile) {
    if (type != kEctOK) ++failures_on_their_way_;
    LinkResponse response{type, code, cmdid, taskid, std::move(body), std::move(extension), profile};
    Post("link_notice_relay.cc:__OnResponse",
         [this, response = std::move(response)](bool cancelled) { DeliverResponse(response, cancelled); });
  };
}

void LinkNoticeRelay::DeliverResponse(const LinkResponse& response, bool cancelled) {
  if (!cancelled || response.IsPush()) listener_.__OnResponse(response);
  if (response.type != kEctOK) --failures_on_their_way_;
}

}  // namespace norq::transport
