/*
 * Runs installed servers as child processes under a small shell script. `Start` finds the program,
 * launches it and probes its address until a connect succeeds; the derived constructors only build
 * the arguments or configuration for it. The base is built first, so they can already use the
 * address.
 */
#include "support/real_server.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "runtime/text.h"
#include "support/loopback.h"
#include "support/wait.h"

namespace norq::test {
namespace {

// The shell stops the server when its own input ends, which also happens when the test process dies.
constexpr char kRunUntilInputEnds[] = R"("$@" >/dev/null & read -r _; kill -KILL $!; wait)";

// The first match wins. With PATH "/usr/bin:/bin" it tries those two in order and then /usr/sbin,
// which an ordinary user's PATH may lack.
std::string FindProgram(const std::string& name) {
  std::vector<std::string> directories;
  if (const char* path = std::getenv("PATH")) split_by_delimiters(path, ":", directories);
  directories.emplace_back("/usr/sbin");
  for (const std::string& directory : directories) {
    if (std::string file = directory + '/' + name; ::access(file.c_str(), X_OK) == 0) return file;
  }
  throw std::runtime_error(name + " is not installed; run scripts/setup");
}

bool Accepts(const socket_address& address) {
  // A non-blocking connect makes the socket writable when it fails as well, so the pending error
  // has to tell the two apart.
  const platform::Socket probe = StartConnect(address);
  return AwaitWritable(probe.handle()) && platform::TakePendingError(probe.handle()) == 0;
}

}  // namespace

RealServer::RealServer() : ip_(UniqueLoopbackIp()) {}

RealServer::~RealServer() {
  if (!process_) return;
  // The end of input makes the shell kill the server; without it `Wait` would not return while the
  // server runs.
  process_->CloseInput();
  process_->Wait();
}

void RealServer::Start(const std::string& program, const std::vector<std::string>& arguments) {
  // The second "sh" becomes `$0`, so that "$@" holds exactly the program and its arguments.
  std::vector<std::string> command = {"/bin/sh", "-c", kRunUntilInputEnds, "sh", FindProgram(program)};
  command.insert(command.end(), arguments.begin(), arguments.end());
  process_.emplace(std::move(command));
  if (!Eventually([this] { return Accepts(socket_address(ip_, kPort)); })) {
    throw std::runtime_error(program + " did not come up");
  }
}

RealProxy::RealProxy(ProxyType type, const std::string& username, const std::string& password)
    : settings_{type, "", ip(), port(), username, password} {
  if (type == ProxyType::kSocks5) {
    std::vector<std::string> arguments = {"-i", ip(), "-p", std::to_string(port())};
    if (!username.empty()) arguments.insert(arguments.end(), {"-u", username, "-P", password});
    Start("microsocks", arguments);
    return;
  }
  const std::string path = directory_ / "tinyproxy.conf";
  std::ofstream configuration(path);
  configuration << "Listen " << ip() << "\nPort " << port() << "\nLogLevel Critical\n";
  if (!username.empty()) configuration << "BasicAuth " << username << ' ' << password << '\n';
  // Closing flushes the text, so the proxy finds a complete file when it starts.
  configuration.close();
  Start("tinyproxy", {"-d", "-c", path});
}

RealNameServer::RealNameServer(std::vector<std::string> options) {
  // These options keep the machine's own configuration, resolver and hosts file out of the
  // answers.
  options.insert(options.end(), {"--no-daemon", "--conf-file=/dev/null", "--no-resolv", "--no-hosts", "--pid-file",
                                 "--bind-interfaces", "--log-facility=/dev/null", "--listen-address=" + ip(),
                                 "--port=" + std::to_string(port())});
  Start("dnsmasq", options);
}

}  // namespace norq::test
