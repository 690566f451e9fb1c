#pragma once

#include <string>

#include <norq/abi.h>

namespace norq::base {

/// The outcome of a login, a logout or a request. It is a success when `code` and `type` are both 0.
///
/// | type | the failure                         | code                                                            |
/// |------|-------------------------------------|-----------------------------------------------------------------|
/// | -1   | the LBS named no access point       | -1                                                              |
/// | 1    | cancelled                           | -7                                                              |
/// | 4    | a connection failed                 | a socket error (10054 reset, 10060 timed out, 10061 refused...);|
/// |      |                                     | 2 or -10090 closed by the peer; -10091 no heartbeat reply       |
/// | 6    | an answer is late or is no packet   | -500, -501, -502 late; 0 or -1 when another request was the     |
/// |      |                                     | late one; -10504 no packet                                      |
/// | 7    | bytes could not be made or read     | -1110 the request, -1111 the answer, or a failed send's error   |
/// | 8    | the server refused                  | the server's own                                                |
/// | 9    | the library gave up                 | -1 out of time, -3 too many requests, -6 no network, -9 link    |
/// |      |                                     | dropped by a kick, -12 bad options                              |
/// | 10   | the link moved to a better address  | -10095                                                          |
struct Result {
  int code = 0;
  int type = 0;
  std::string msg{};  ///< For people, in UTF-8; programs decide by `type` and `code`.

  [[nodiscard]] bool succeeded() const { return code == 0 && type == 0; }

  [[nodiscard]] std::string toString() const {
    return "result=(code: " + std::to_string(code) + ", type: " + std::to_string(type) + ", msg: " + msg + ")";
  }
};

}  // namespace norq::base
