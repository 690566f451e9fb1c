#include "signalling/results.h"

#include <string>
#include <utility>

#include "platform/socket_error.h"
#include "transport/error_codes.h"

namespace norq::signalling {
namespace {

constexpr int kTypeCancelled = 1;
constexpr int kErrCancelled = -7;
constexpr int kTypeNoServer = -1;
constexpr int kErrNoServer = -1;
constexpr int kErrConnectTimeout = 1;

constexpr std::pair<int, const char*> kServiceTexts[] = {
    {kErrCancelled, "任务已取消"},
    {transport::kErrNoNetwork, "没有连接"},
    {transport::kErrNoChannel, "没有选择连接类型"},
    {transport::kErrAntiAvalanche, "传输层检测到雪崩"},
    {transport::kErrStartTask, "开始任务失败"},
    {transport::kErrTaskTimeout, "任务结束回调超时"},
    {kErrConnectTimeout, "连接超时"},
    {transport::kErrInvalidParameter, "任务参数出错"},
    {transport::kErrReadWriteTimeout, "读写超时"},
};

}  // namespace

base::Result taskResult(int type, int code) {
  base::Result result{code, type};
  if (!result.succeeded()) {
    result.msg = "请求失败！(类型=" + std::to_string(type) + ",错误码=" + std::to_string(code) + ")";
  }
  return result;
}

base::Result answerResult(const vantry::protocol::base::ApResponseBase& answer) {
  const int type = answer.resultCode != 0 ? transport::kEctServer : transport::kEctOK;
  return {static_cast<int>(answer.resultCode), type, answer.message};
}

base::Result socketResult(int type, int error) { return {error, type, platform::SocketErrorText(error)}; }

base::Result undecodableResult() { return taskResult(transport::kEctCodec, kErrDecode); }

base::Result cancelledResult() { return {kErrCancelled, kTypeCancelled, "User canceled!"}; }

base::Result noServerResult() { return {kErrNoServer, kTypeNoServer, "No available server list"}; }

base::Result withServiceText(base::Result failure) {
  for (const auto& [code, text] : kServiceTexts) {
    if (code == failure.code) failure.msg = text;
  }
  return failure;
}

}  // namespace norq::signalling
