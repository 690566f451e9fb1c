// NetCore: construction, wiring, teardown and the operations that steer the links.

#include "transport/net_core.h"

#include <utility>

#include "app/active_logic.h"
#include "app/base_event.h"
#include "app/host_info.h"
#include "app/network_info.h"
#include "log/log.h"
#include "net/net_description.h"
#include "runtime/shared_singleton.h"
#include "transport/address/net_source.h"
#include "transport/health/net_check_logic.h"
#include "transport/health/net_source_timer_check.h"
#include "transport/longlink/long_link.h"
#include "transport/longlink/long_link_connect_monitor.h"
#include "transport/longlink/signalling_keeper.h"
#include "transport/longlink/timing_sync.h"
#include "transport/task/anti_avalanche.h"
#include "transport/task/dynamic_timeout.h"
#include "transport/task/long_link_task_manager.h"
#include "transport/task/short_link_task_manager.h"
#include "transport/task/zombie_task_manager.h"

namespace norq::transport {
namespace {

namespace mq = MessageQueue;

std::string DeviceText() {
  const SimInfo sim = getCurSimInfo();
  std::string text = FormatTypeSafe("ISP_NAME : %_\nISP_CODE : %_\n", sim.isp_name, sim.isp_code);
  const app::AccountInfo account = app::GetAccountInfo();
  if (account.uin != 0) text += FormatTypeSafe("Uin :%_\n", static_cast<uint32_t>(account.uin));
  if (!account.username.empty()) text += FormatTypeSafe("UserName :%_\n", account.username);
  constexpr int kHexadecimal = 16;
  return text + FormatTypeSafe("ClientVersion :0x%_\n", TypeSafeArg(app::GetClientVersion(), kHexadecimal).str());
}

void LogCurrentNetwork() {
  std::string log;
  const std::string_view ip_stack = LocalIPStackText(detectLocalIPStackWithLog(log));
  switch (getNetInfo()) {
    case kNoNet:
      NORQ_LOG_INFO("task network change current network:no network");
      return;
    case kWifi:
      NORQ_LOG_INFO("task network change current network:wifi, ssid:%_, ip_stack:%_, log:%_", getCurWifiInfo().ssid,
                    ip_stack, log);
      return;
    case kMobile: {
      const SimInfo sim = getCurSimInfo();
      RadioAccessNetworkInfo radio;
      getCurRadioAccessNetworkInfo(radio);
      NORQ_LOG_INFO("task network change current network:mobile, ispname:%_, ispcode:%_, ran:%_, ip_stack:%_, log:%_",
                    sim.isp_name, sim.isp_code, radio.radio_access_network, ip_stack, log);
      return;
    }
    case kOtherNet:
      NORQ_LOG_INFO("task network change current network:other, ip_stack:%_, log:%_", ip_stack, log);
      return;
  }
  NORQ_ASSERT_FAILED("false");
}

}  // namespace

NetCore::NetCore()
    : messagequeue_creater_(true, "norq::transport"),
      asynchandler_(mq::RegisterAsyncHandler(messagequeue_creater_.GetMessageQueue())),
      active_logic_(SharedSingleton<ActiveLogic>::Get()),
      address_sources_(std::make_unique<NetSource>(*active_logic_)),
      net_check_(std::make_unique<NetCheckLogic>()),
      avalanche_guard_(std::make_unique<AntiAvalanche>(active_logic_->ActiveFlag())),
      adaptive_timeout_(std::make_unique<DynamicTimeout>()),
      short_tasks_(std::make_unique<ShortLinkTaskManager>(*address_sources_, *adaptive_timeout_, queue())),
      zombie_tasks_(std::make_unique<ZombieTaskManager>(queue())),
      long_tasks_(
          std::make_unique<LongLinkTaskManager>(*address_sources_, *active_logic_, *adaptive_timeout_, queue())),
      keeper_(std::make_unique<SignallingKeeper>(long_link(), queue(), true)),
      address_check_(
          std::make_unique<NetSourceTimerCheck>(address_sources_.get(), *active_logic_, long_link(), queue())),
      sync_(std::make_unique<TimingSync>(*active_logic_)) {
  NORQ_LOG_WARN("publiccomponent version: %0 %1", "norq", NORQ_VERSION);
  NORQ_ASSERT(messagequeue_creater_.GetMessageQueue() != MessageQueue::KInvalidQueueID,
              "CreateNewMessageQueue Error!!!");
  NORQ_LOG_INFO("netcore messagequeue_id=%_, handler:(%_,%_)", messagequeue_creater_.GetMessageQueue(),
                asynchandler_.id().queue, asynchandler_.id().seq);
  NORQ_LOG_WARN("\n%0", DeviceText());
  Post(NORQ_CALL_NAME, [] { NORQ_LOG_INFO("net info:%_", GetDetailNetInfo()); });

  NORQ_SCOPE_LOG(LogLevel::kInfo);
  active_slot_.Connect(active_logic_->ActiveChanged, std::bind_front(&NetCore::__OnSignalActive, this));
  WireZombieTasks();
  WireLongLink();
  WireShortLink();
  WireKeeper();
  wired_.set_value();
}

std::promise<void> NetCore::HoldQueue() const {
  std::promise<void> release;
  Post(NORQ_CALL_NAME, [released = release.get_future()] { released.wait(); });
  return release;
}

void NetCore::WireZombieTasks() {
  zombie_tasks_->fun_start_task_ = std::bind_front(&NetCore::RestartTask, this);
  zombie_tasks_->fun_callback_ = std::bind_front(&NetCore::__CallBack, this, kFromZombie);
}

void NetCore::WireLongLink() {
  long_tasks_->fun_callback_ = std::bind_front(&NetCore::__CallBack, this, kFromLongLink);
  long_tasks_->fun_notify_retry_all_tasks = std::bind_front(&NetCore::__RetryAllTasks, this);
  long_tasks_->fun_notify_network_err_ = std::bind_front(&NetCore::__OnLongLinkNetworkError, this);
  long_tasks_->fun_anti_avalanche_check_ = std::bind_front(&AntiAvalanche::Check, avalanche_guard_.get());
  long_link().OnNetworkReport = std::bind_front(&NetCore::__OnLongLinkNetworkError, this);
  long_link().StatusSignal.connect(std::bind_front(&TimingSync::OnLongLinkStatuChanged, sync_.get()));
  long_link().StatusSignal.connect(std::bind_front(&NetCore::__OnLongLinkStatusChange, this));
  long_tasks_->fun_notify_push_ = std::bind_front(&NetCore::__OnPush, this);
  address_check_->fun_time_check_suc_ = std::bind_front(&NetCore::__OnTimerCheckSuc, this);
}

void NetCore::WireShortLink() {
  short_tasks_->fun_callback_ = std::bind_front(&NetCore::__CallBack, this, kFromShortLink);
  short_tasks_->fun_notify_retry_all_tasks = std::bind_front(&NetCore::__RetryAllTasks, this);
  short_tasks_->fun_notify_network_err_ = std::bind_front(&NetCore::__OnShortLinkNetworkError, this);
  short_tasks_->fun_anti_avalanche_check_ = std::bind_front(&AntiAvalanche::Check, avalanche_guard_.get());
  short_tasks_->fun_shortlink_response_ = std::bind_front(&NetCore::__OnShortLinkResponse, this);
}

void NetCore::WireKeeper() {
  traffic_slot_.Connect(baseevent::NetworkDataChangeSignal(),
                        std::bind_front(&SignallingKeeper::OnNetWorkDataChanged, keeper_.get()));
  keeper_->send_func_ = [&link = long_link()](const AutoBuffer& body, const AutoBuffer& extension, uint32_t cmdid) {
    return link.SendWhenNoData(body, extension, cmdid, kSignallingKeeperTaskId);
  };
}

void NetCore::__Release(NetCore* core) {
  core->net_check_->CancelLookUps();
  // Within any other upcall a component is still at work further up the stack.
  const bool in_place = core->asynchandler_.OnQueueThread() && delivering_push_;
  const auto delete_core = [core, presence = core->presence_] { delete core; };
  if (in_place || core->Post("NetCore::__Release", delete_core) == mq::KInvalidPost) delete_core();
}

NetCore::~NetCore() {
  NORQ_SCOPE_LOG(LogLevel::kInfo);
  Unwire();
  DeleteComponents();
  EndPendingStarts();
  mq::MessageQueueCreater::ShutdownQueue(queue());
}

void NetCore::Unwire() {
  active_slot_.Disconnect();
  asynchandler_.Release();
  traffic_slot_.Disconnect();
  long_link().StatusSignal.disconnect_all_slots();
  push_signal_.disconnect_all_slots();
}

void NetCore::DeleteComponents() {
  address_check_.reset();
  keeper_.reset();
  long_tasks_.reset();
  sync_.reset();
  zombie_tasks_.reset();
  short_tasks_.reset();
  adaptive_timeout_.reset();
  avalanche_guard_.reset();
  net_check_.reset();
  address_sources_.reset();
}

mq::MessagePost_t NetCore::Post(std::string name, mq::Call call) const {
  return mq::PostNamedCall(asynchandler_.id(), std::move(call), mq::kNoKind, std::move(name));
}

LongLink& NetCore::long_link() const { return long_tasks_->link(); }

bool NetCore::IsLongLinkConnected() const { return long_link().ConnectStatus() == kLongLinkConnected; }

void NetCore::HandOverHistory() { address_sources_->HandOverHistory(); }

void NetCore::MakeSureLongLinkConnect() {
  Post(NORQ_CALL_NAME, [this] { long_link().StartConnect(); });
}

void NetCore::KeepSignal() {
  Post(NORQ_CALL_NAME, [this] { keeper_->Keep(); });
}

void NetCore::StopSignal() {
  Post(NORQ_CALL_NAME, [this] { keeper_->Stop(); });
}

void NetCore::RedoTasks() {
  Post(NORQ_CALL_NAME, [this] {
    NORQ_SCOPE_LOG(LogLevel::kInfo);
    address_check_->CancelConnect();
    address_sources_->ClearCache();
    long_link().Disconnect(kDisconnectReset);
    long_link().StartConnect();
    long_tasks_->RedoTasks();
    zombie_tasks_->RedoTasks();
    short_tasks_->RedoTasks();
  });
}

void NetCore::OnNetworkChange() {
  if (!asynchandler_.OnQueueThread()) {
    Post(NORQ_CALL_NAME, [this] { OnNetworkChange(); });
    return;
  }
  NORQ_SCOPE_LOG(LogLevel::kInfo);
  LogCurrentNetwork();
  address_check_->CancelConnect();
  address_sources_->ClearCache();
  adaptive_timeout_->Reset();
  sync_->NetworkChange();
  if (long_tasks_->monitor().NetworkChange()) long_tasks_->RedoTasks();
  zombie_tasks_->RedoTasks();
  short_tasks_->RedoTasks();
  verdict_.ForgetShortLinkResults();
}

}  // namespace norq::transport
