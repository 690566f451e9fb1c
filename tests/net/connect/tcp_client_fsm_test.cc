/*
 * Drives the client's state machine through single select passes on the test's own thread, against
 * loopback peers. The callbacks only record what they are told, and the tests compare those
 * records: a transfer too big for one send must come back whole, and each way of ending a
 * connection must be reported once.
 */
#include "net/connect/tcp_client_fsm.h"

#include <future>

#include <gtest/gtest.h>

#include "log/log.h"
#include "support/tcp_peer.h"

namespace norq::test {
namespace {

class Client : public TcpClientFSM {
 public:
  using TcpClientFSM::m_send_buf;
  using TcpClientFSM::TcpClientFSM;

  // Returns false if the client closes too early, or if a pass sees nothing within the patience.
  // `done` is asked first, so waiting for `EClosed` itself succeeds.
  bool RunUntil(const std::function<bool()>& done) {
    SelectBreaker breaker;
    SocketSelect select(breaker);
    while (!done()) {
      if (CurrentStatus() == EClosed) return false;
      LogRecord log = NORQ_LOG_GROUP();
      select.Reset();
      PreSelect(select, log);
      if (select.Select(std::chrono::milliseconds(kPatience).count()) <= 0) return false;
      PostSelect(select, log);
    }
    return true;
  }
  bool RunUntil(ConnState status) {
    return RunUntil([&] { return CurrentStatus() == status; });
  }

  int sends = 0;
  std::string received;
  std::vector<std::pair<ConnState, int>> closes;

 private:
  void _OnStarting() override {}
  void _OnConnectIssued() override {}
  void _OnEstablished(int) override {}
  void _OnRecv(AutoBuffer& recv_buf, size_t count) override {
    // Only the last `count` bytes are new. With 300 in the buffer and a count of 100, the text
    // from 200 on is added.
    received += recv_buf.View().substr(recv_buf.Length() - count);
    // Bytes that are left must stay, and the buffer grow past them.
    if (recv_buf.Length() > 100'000) recv_buf.SetRange(0, 0);
  }
  void _OnSent(AutoBuffer&, size_t) override { ++sends; }
  void _OnClosed(ConnState last_status, int error, bool) override { closes.emplace_back(last_status, error); }
};

TEST(TcpClientFSM, MovesMoreThanTheSocketTakesAtOnce) {
  std::string bytes;
  // Running numbers make a lost or swapped block visible, which a repeated letter would not.
  for (int i = 0; bytes.size() < 8'000'000; ++i) bytes += std::to_string(i);
  TcpListener server;
  Client client(server.address());
  client.m_send_buf.WriteAndAdvance(bytes);
  // Nobody reads yet, so the first send must leave a rest in the buffer.
  ASSERT_TRUE(client.RunUntil([&] { return client.sends == 1; }));
  ASSERT_NE(client.m_send_buf.Length(), 0U);

  // The echo needs a thread of its own, as the client has to keep running here to send the rest.
  // When `peer` goes out of scope its side closes, which ends the client.
  const auto echo = std::async(std::launch::async, [&] {
    TcpPeer peer = server.Accept();
    peer.Write(peer.Read(bytes.size()));
  });
  ASSERT_TRUE(client.RunUntil(TcpClientFSM::EClosed));
  // Not `EXPECT_EQ`, which would print megabytes on failure.
  EXPECT_TRUE(client.received == bytes);
}

TEST(TcpClientFSM, ReportsEveryEndOnce) {
  const std::pair<void (*)(TcpPeer&, Client&), int> kEnds[] = {
      {[](TcpPeer& peer, Client&) { peer.Close(); }, 0},
      {[](TcpPeer& peer, Client&) { peer.Reset(); }, 10054},
      {[](TcpPeer&, Client& client) { client.Close(true); }, 0},
  };
  for (const auto& [end, error] : kEnds) {
    TcpListener server;
    Client client(server.address());
    ASSERT_TRUE(client.RunUntil(TcpClientFSM::EReadWrite));
    TcpPeer peer = server.Accept();
    end(peer, client);
    ASSERT_TRUE(client.RunUntil(TcpClientFSM::EClosed));
    // Closing again after the end must not add a second notice.
    client.Close(true);

    EXPECT_EQ(client.closes, (decltype(client.closes){{TcpClientFSM::EReadWrite, error}}));
    EXPECT_EQ(client.LastError(), error);
    EXPECT_EQ(client.SocketHandle(), platform::kInvalidSocket);
  }
}

}  // namespace
}  // namespace norq::test
