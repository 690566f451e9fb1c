// A host program: logs in, sends a message, gets its answer and a push, and logs out.
//
//   NORQ_SIGN_SECRET=... norq_example LBS_ADDRESS APP_ID APP_KEY ACCOUNT [SERVICE_ID [MESSAGE]]
//
// It keeps its log and its address cache in the current directory.

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <norq/signalling.h>

using namespace std::chrono_literals;
using norq::base::Result;
using norq::signalling::Service;

namespace {

// Carries the text out as the payload and keeps the outcome in `result`, for which `talk` waits.
class Message : public norq::base::IRequestContext {
 public:
  explicit Message(std::string text) : text_(std::move(text)) {}

  std::string serialize() override { return text_; }
  norq::base::RequestOption& option() override { return option_; }
  bool onResponse(const char* data, size_t length) override {
    // Uses the length, so the data need not end in a null character.
    std::cout << "answer: " << std::string(data, length) << '\n';
    return true;
  }
  // `onResponse` only prints. The outcome of the task, success or failure, is known here.
  void onTaskEnd(norq::base::RequestTask* /*task*/, const Result& end) override { result = end; }

  std::optional<Result> result;

 private:
  std::string text_;
  norq::base::RequestOption option_;
};

struct Inbox : norq::sig::has_slots<> {
  void onPush(uint32_t serviceId, const std::string& payload) {
    std::cout << "push from service " << serviceId << ": " << payload << '\n';
    // Any push will do, whichever service it comes from. `await` checks this default result like
    // the others.
    result = Result{};
  }

  std::optional<Result> result;
};

// Runs the library's callbacks on this thread until one of them has set `result`.
bool await(const char* step, const std::optional<Result>& result) {
  // Each turn of the loop asks for at most 100 ms of waiting, so the deadline is checked regularly
  // even when nothing happens.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!result && std::chrono::steady_clock::now() < deadline) norq::base::runMainThreadTasks(100ms);
  if (result && result->succeeded()) return true;
  // An empty `result` means that the minute has passed, and a set one that the step itself failed.
  std::cerr << step << " failed: " << (result ? result->toString() : "nothing within a minute") << '\n';
  return false;
}

// Each step starts an asynchronous call and then waits for its result, and the first failure ends
// the talk. The callbacks write to local variables here, which is why each is awaited before the
// next step.
bool talk(Service& service, const std::string& account, uint32_t serviceId, const std::string& text) {
  Inbox inbox;
  // Connected before the login, so that an early push finds its receiver.
  service.client().servicePush.connect(&inbox, &Inbox::onPush);

  std::optional<Result> login;
  service.login(account, {}, [&](const Result& result, const norq::signalling::AccountInfo* info) {
    // `info` is read only after a success.
    if (result.succeeded()) std::cout << "logged in as " << info->account() << ", uid " << info->uid() << '\n';
    login = result;
  });
  if (!await("login", login)) return false;

  // Shared with the library, so that `result` can still be read here after the request has ended.
  const auto message = std::make_shared<Message>(text);
  service.client().send(serviceId, message);
  std::cout << "sent to service " << serviceId << ": " << text << '\n';
  // The push may come before the message's task ends. `inbox.result` is then set already, and the
  // second wait returns at once.
  if (!await("message", message->result) || !await("push", inbox.result)) return false;

  std::optional<Result> logout;
  service.logout([&](const Result& result) { logout = result; });
  if (!await("logout", logout)) return false;
  std::cout << "logged out\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* secret = std::getenv("NORQ_SIGN_SECRET");  // NOLINT(concurrency-mt-unsafe): there is one thread yet.
  // The four required arguments and the program's name make five.
  if (argc < 5 || secret == nullptr) {
    std::cerr << "usage: NORQ_SIGN_SECRET=... " << argv[0]
              << " LBS_ADDRESS APP_ID APP_KEY ACCOUNT [SERVICE_ID [MESSAGE]]\n";
    return EXIT_FAILURE;
  }

  norq::signalling::Configure configure;
  configure.logDir = "log";
  configure.cacheDir = ".";
  // `atoi` gives 0 for text that does not start with a number.
  configure.appId = std::atoi(argv[2]);
  configure.appKey = argv[3];
  configure.signSecret = secret;
  // The service has to be created before `instance` is used, and the LBS address is set before
  // `talk` logs in.
  Service::create(configure);
  Service::instance()->setLBSDebugAddr(argv[1]);

  // The service ID defaults to 1 and the message to "hello". The outcome is stored first, so that
  // the service is destroyed after a failed talk as well.
  const bool done =
      talk(*Service::instance(), argv[4], argc > 5 ? std::atoi(argv[5]) : 1, argc > 6 ? argv[6] : "hello");
  Service::destroy();
  return done ? EXIT_SUCCESS : EXIT_FAILURE;
}
