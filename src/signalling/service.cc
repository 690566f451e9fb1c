#include <utility>

#include <norq/service.h>

#include "log/log.h"
#include "signalling/log_tags.h"
#include "signalling/service_private.h"

namespace norq::signalling {
namespace {

// A plain pointer: a service that the host never destroys must stay intact under its threads while the process exits.
constinit Service* theService = nullptr;

constexpr auto& kLogTag = kServiceLogTag;

}  // namespace

Service::Service() : private_(std::make_unique<ServicePrivate>()) {}

Service::~Service() {
  private_->shutDown();
  theService = nullptr;
}

Service& Service::operator=(const Service& /*other*/) { return *this; }  // NOLINT(*-self-assignment): it is always one.

void Service::create(const Configure& configure) {
  if (theService != nullptr) {
    NORQ_LOG_WARN(
        "Service::create ignored: a service exists; destroy it first to create one with another configuration");
    return;
  }
  theService = new Service;
  theService->private_->init(configure);
}

void Service::destroy() {
  if (theService == nullptr || theService->private_->isShuttingDown()) return;
  theService->private_->destroy();
  delete theService;
}

Service* Service::instance() { return theService; }

void Service::login(const std::string& account, const ExtrasInfo& extras,
                    std::function<void(const base::Result&, const AccountInfo*)> callback) {
  private_->login(account, extras, std::move(callback));
}

void Service::logout(std::function<void(const base::Result&)> callback) { private_->logout(std::move(callback)); }

void Service::registerService(std::weak_ptr<SubServiceBase> service) {
  private_->serviceClient().registerService(service);
}

void Service::unregisterService(std::weak_ptr<SubServiceBase> service) {
  private_->serviceClient().unregisterService(service);
}

void Service::setApDebugHost(const std::string& host, uint16_t port) { private_->setApDebugHost(host, port); }

void Service::setLBSDebugAddr(const std::string& address) { private_->setLBSDebugAddr(address); }

void Service::enableConsoleLog(bool enable) { ServicePrivate::enableConsoleLog(enable); }

Client& Service::client() { return private_->serviceClient(); }

}  // namespace norq::signalling
