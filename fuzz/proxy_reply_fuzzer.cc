// Plays a proxy's side of either handshake, without sockets. The input's first byte chooses the protocol, whether there
// are credentials and the size of the pieces in which the rest arrives.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/connect/http_tunnel_check_fsm.h"
#include "net/connect/socks5_check_fsm.h"

namespace {

using norq::socket_address;

template <class Attempt>
class Player : public Attempt {
 public:
  explicit Player(const std::string& password)
      : Attempt(socket_address("127.0.0.2", 80), socket_address("127.0.0.3", 8080), "user", password, 1000, 0,
                nullptr) {}

  /// Whether the proxy opened the way.
  bool Play(std::string_view replies, size_t piece) {
    this->_OnEstablished(0);
    for (size_t at = 0; at < replies.size(); at += piece) {
      if (this->check_status_ >= Attempt::kVerified) break;
      if (std::exchange(this->send_request_pending_, false)) this->_OnRequestSend(this->m_send_buf);
      const std::string_view bytes = replies.substr(at, piece);
      this->m_recv_buf.WriteAt(this->m_recv_buf.Length(), bytes.data(), bytes.size());
      this->_OnRecv(this->m_recv_buf, bytes.size());
    }
    return this->check_status_ == Attempt::kVerified;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool socks = (data[0] & 1) != 0;
  const std::string password = (data[0] & 2) != 0 ? "password" : "";
  const size_t piece = (data[0] >> 2) + 1;
  const std::string_view replies(reinterpret_cast<const char*>(data) + 1, size - 1);

  const bool opened = socks ? Player<norq::ConnectSocks5CheckFSM>(password).Play(replies, piece)
                            : Player<norq::ConnectHttpTunelCheckFSM>(password).Play(replies, piece);
  const std::string_view consent = socks ? std::string_view("\5\0", 2) : "200";
  if (opened && replies.find(consent) == std::string_view::npos) std::abort();
  return 0;
}
