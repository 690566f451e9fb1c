#include "transport/longlink/long_link_identify_checker.h"

#include "log/log.h"
#include "transport/link_packer_hooks.h"
#include "transport/transport_logic.h"

namespace norq::transport {

bool LongLinkIdentifyChecker::GetIdentifyBuffer(AutoBuffer& buffer, uint32_t& cmdid) {
  if (has_checked_) return false;
  hash_buffer_.Reset();
  buffer.Reset();

  auto answered_cmdid = static_cast<int32_t>(cmdid);
  const int mode = transport::GetIdentifyBuffer(buffer, hash_buffer_, answered_cmdid);
  cmdid = static_cast<uint32_t>(answered_cmdid);
  if (mode != kIdentifyNow && mode != kIdentifyLater && mode != kIdentifyDone) NORQ_ASSERT_FAILED("false");
  has_checked_ = mode == kIdentifyDone;
  return mode == kIdentifyNow;
}

bool LongLinkIdentifyChecker::IsIdentifyResp(uint32_t cmdid, uint32_t taskid, const AutoBuffer& body,
                                             const AutoBuffer& extension) const {
  return longlink_is_identify_resp(taskid_, cmdid, taskid, body, extension);
}

bool LongLinkIdentifyChecker::OnIdentifyResp(const AutoBuffer& body) {
  NORQ_LOG_INFO("identifycheck(synccheck) resp");
  const bool accepted = transport::OnIdentifyResp(body, hash_buffer_);
  taskid_ = 0;
  if (accepted) has_checked_ = true;
  return accepted;
}

}  // namespace norq::transport
