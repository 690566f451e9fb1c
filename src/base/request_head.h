#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/base_records.h"

namespace norq::base {

/// The platform's name, which the logins send and sign.
const std::string& platform();

/// Gives `head` the application id, the next sequence number of the process (from 1) and the time. Any thread.
void fillRequestHead(uint32_t appId, vantry::protocol::base::ApRequestBase& head);

/// The task id that a `seq` or its echo stands for, read as an input stream reads an unsigned number: the digits behind
/// any white space and a plus sign, and the largest id for a number beyond it. Unlike a stream, it gives 0 for a minus
/// sign, as for no digits. Every answer is matched to its request by this reading.
uint32_t taskIdOf(std::string_view sequence);

/// 64 upper-case hexadecimal digits.
std::string sha256Hex(const char* data, size_t length);

/// The signature of a login, at the LBS or at an access point, whose other fields are filled.
template <typename Login>
std::string signatureOf(const Login& login, const std::string& secret) {
  const std::string text = login.seq + std::to_string(login.timestamp) + login.appKey + login.platform + secret;
  return sha256Hex(text.data(), text.size());
}

}  // namespace norq::base
