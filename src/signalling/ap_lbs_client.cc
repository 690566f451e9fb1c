#include "signalling/ap_lbs_client.h"

#include <algorithm>
#include <utility>

#include "base/proto_utils.h"
#include "base/request_head.h"
#include "log/log.h"
#include "net/socket/socket_address.h"
#include "platform/process.h"
#include "platform/socket_error.h"
#include "protocol/lbs_records.h"
#include "runtime/text.h"
#include "signalling/lbs_addresses.h"
#include "signalling/results.h"
#include "transport/error_codes.h"

namespace norq::signalling {
namespace {

namespace aplbs = vantry::protocol::aplbs;

aplbs::CLoginApLbsReq makeRequest(const Configure& config) {
  aplbs::CLoginApLbsReq request;
  base::fillRequestHead(static_cast<uint32_t>(config.appId), request);
  request.appKey = config.appKey;
  request.platform = base::platform();
  request.platformTag = config.platformTag;
  request.signature = base::signatureOf(request, config.signSecret);
  return request;
}

/// The key and the signature are masked: whoever reads them could log in.
void printRequest(aplbs::CLoginApLbsReq request) {
  std::ranges::fill(request.appKey, '*');
  std::ranges::fill(request.signature, '*');
  std::string line = "login aplbs debug buffer: ";
  for (const char byte : base::ProtoUtils::serialize(request, aplbs::CLoginApLbsReq::kUri)) {
    line += "0x" + bytes_to_hex_text(&byte, 1);
  }
  platform::WriteStandardOutput(line + '\n');
}

}  // namespace

APLbsClient::~APLbsClient() {
  connection_.reset();
  NORQ_LOG_DEBUG("login destroy!");
}

void APLbsClient::shutDown() {
  retire();
  connection_.reset();
}

void APLbsClient::login(ResultCallback callback, const std::string& debugAddress) {
  debugAddress_ = debugAddress;
  if (std::exchange(callback_, std::move(callback))) return;
  if (connected_) return requestServerList(true);

  int error = 0;
  if (!connection_) connection_ = LbsConnection::create(error);
  if (!connection_) return finish(socketResult(transport::kEctTransport, error));
  connectToServer();
}

void APLbsClient::connectToServer() {
  const std::string host = debugAddress_.empty() ? defaultLbsHost() : debugAddress_;
  const std::string port = std::to_string(aplbs::kLbsPort);
  NORQ_LOG_INFO("async_resolve, host=%_, port=%_", host, port);
  connection_->resolve({.node = host, .service = port, .stream_only = true},
                       onMainThread([this, host](const auto& resolution) { onResolved(host, resolution); }));
}

void APLbsClient::onResolved(const std::string& host, const platform::Resolution& resolution) {
  const Endpoints& endpoints = resolution.endpoints;
  NORQ_LOG_INFO("resolve aplbs ip count=%_, result=(%_, %_)", endpoints.size(), resolution.error,
                platform::SocketErrorText(resolution.error));
  if (endpoints.empty()) {
    NORQ_LOG_WARN("failed to resolve %_, connect with backup ip list!", host);
    return connectWithBackupIpList();
  }
  for (size_t i = 0; i < endpoints.size(); ++i) {
    NORQ_LOG_INFO("-- ip%_=%_", i + 1, socket_address(endpoints[i]).raw_ip());
  }
  const auto onConnect = [this, endpoints](const LbsConnection::Connected& outcome) {
    if (!noteConnect(outcome)) return connectWithBackupIpList();
    cacheIpList(cachePath(), endpoints);
    requestServerList(false);
  };
  connection_->connect(endpoints, onMainThread(onConnect));
}

void APLbsClient::connectWithBackupIpList() {
  const auto onConnect = [this](const LbsConnection::Connected& outcome) {
    if (!noteConnect(outcome)) return finish(socketResult(transport::kEctTransport, outcome.error));
    requestServerList(false);
  };
  connection_->connect(makeBackupIpList(cachePath()), onMainThread(onConnect));
}

bool APLbsClient::noteConnect(const LbsConnection::Connected& outcome) {
  connected_ = outcome.error == 0;
  if (connected_) {
    NORQ_LOG_INFO("connect aplbs server %_:%_ success!", socket_address(outcome.peer).raw_ip(), outcome.peer.port);
  } else {
    NORQ_LOG_WARN("connect aplbs server failed, connect with backup ip list.(%_, %_)", outcome.error,
                  platform::SocketErrorText(outcome.error));
  }
  return connected_;
}

void APLbsClient::requestServerList(bool onKeptConnection) {
  const aplbs::CLoginApLbsReq request = makeRequest(*config_);
  std::string packet;
  try {
    packet = base::ProtoUtils::serialize(request, aplbs::CLoginApLbsReq::kUri);
  } catch (const vantry::core::PackError&) {
    return finish(taskResult(transport::kEctCodec, kErrEncode));
  }
  printRequest(request);
  NORQ_LOG_INFO("login aplbs server...");
  const auto onAnswer = [this, onKeptConnection](const auto& answer) { onResponse(answer, onKeptConnection); };
  connection_->exchange(std::move(packet), base::taskIdOf(request.seq), onMainThread(onAnswer));
}

void APLbsClient::onResponse(const LbsConnection::Answer& answer, bool onKeptConnection) {
  connected_ = answer.result.succeeded();
  if (answer.foundClosed && onKeptConnection) return connectToServer();
  if (!connected_) return finish(answer.result);

  ServerList servers;
  const base::Result result = decodeAnswer(answer.packet, servers);
  if (result.type == transport::kEctCodec) {
    connection_->close();
    connected_ = false;
  }
  finish(result, std::move(servers));
}

base::Result APLbsClient::decodeAnswer(std::string_view packet, ServerList& servers) {
  aplbs::CLoginApLbsResp answer;
  if (!base::ProtoUtils::deserialize(packet.data(), packet.size(), answer)) return undecodableResult();
  base::Result result = answerResult(answer);
  if (!result.succeeded()) return result;
  for (const aplbs::ServerInfo& entry : answer.servers) {
    ServerInfo server;
    if (splitIPPort("tcp://", entry.address, server.host, server.port)) servers.push_back(std::move(server));
  }
  return result;
}

void APLbsClient::finish(const base::Result& result, ServerList servers) {
  // The exchange ends here, so a login from now on starts the next one. The call is posted, since some failures are
  // known before `login` has returned.
  post([callback = std::exchange(callback_, nullptr), result, servers = std::move(servers)] {
    callback(result, servers);
  });
}

}  // namespace norq::signalling
