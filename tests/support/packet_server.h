#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "base/proto_utils.h"
#include "protocol/base_records.h"

namespace norq::test {

/// The uri of the servers' answers. The client matches an answer by its context and does not look at this.
inline constexpr uint32_t kAnswerUri = 1;

/// What a server expects of a login.
struct Credentials {
  uint32_t app_id = 7;
  std::string app_key = "loopback-key";
  std::string secret = "loopback-secret";

  static constexpr uint32_t kRefusedCode = 401;

  /// Checks the application and the signature of a login at the LBS or at an access point, and refuses it in `answer`.
  template <class Login>
  bool Admit(const Login& login, vantry::protocol::base::ApResponseBase& answer) const {
    return Admit(login, login.appKey, login.platform, login.signature, answer);
  }

 private:
  bool Admit(const vantry::protocol::base::ApRequestBase& head, const std::string& key, const std::string& platform,
             const std::string& signature, vantry::protocol::base::ApResponseBase& answer) const;
};

/// A client's connection, as the server sees it. Used on the server's thread; it may be kept while the server lives,
/// and does nothing once it is closed. Calls take effect in their order, so `Send` and then `Reset` delivers the bytes
/// first.
class Peer : public std::enable_shared_from_this<Peer> {
 public:
  virtual ~Peer() = default;

  virtual void Send(std::string_view bytes) = 0;
  virtual void Close() = 0;
  virtual void Reset() = 0;
};

/// One complete packet from a client. The bytes are valid during the call.
struct Packet {
  uint32_t uri;
  std::string_view bytes;

  /// A record that does not decode is returned as far as it was read.
  template <class Record>
  Record As() const {
    Record record;
    std::ignore = base::ProtoUtils::deserialize(bytes.data(), bytes.size(), record);
    return record;
  }
};

/// A loopback server with a thread of its own that splits what it receives into packets. Every operation may be called
/// from any thread, a handler included, and has taken effect when it returns.
class PacketServer {
 public:
  /// Returns the bytes to send back, which may be none.
  using Responder = std::function<std::string(const Packet&)>;
  /// Sees each packet first, on the server's thread. True means that it has dealt with it; false leaves it to the
  /// responder.
  using Script = std::function<bool(Peer&, const Packet&)>;

  /// Throws when the address cannot be bound. Port 0 lets the system choose.
  PacketServer(const std::string& ip, uint16_t port, Responder responder);
  /// Closes every connection.
  ~PacketServer();

  const std::string& ip() const { return ip_; }
  uint16_t port() const;

  void SetScript(Script script);
  /// Runs `work` on the server's thread and waits for it: the way to share state with a script or a responder.
  void Run(const std::function<void()>& work) const;

  void SendToAll(std::string_view bytes);
  void CloseAll();
  void ResetAll();

  size_t AcceptedCount() const;
  size_t OpenCount() const;
  /// How many packets with this uri have arrived, scripted or not.
  size_t ReceivedCount(uint32_t uri) const;

  /// The last packet with this uri; empty without one.
  std::string LastPacket(uint32_t uri) const;
  template <class Record>
  Record Last() const {
    return Packet{Record::kUri, LastPacket(Record::kUri)}.template As<Record>();
  }

 private:
  struct State;

  const std::string ip_;
  const std::unique_ptr<State> state_;
};

}  // namespace norq::test
