/*
 * Reads the input as the answer to a fixed DNS query and aborts on too many records, an overlong
 * owner name or data outside the datagram.
 */
#include <cstdlib>

#include "net/dns/dns_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view datagram(reinterpret_cast<const char*>(data), size);
  const size_t answer_start = norq::BuildDnsQuery(0, "ap.test").value().size();
  const std::vector<norq::DnsAnswerRecord> records = norq::ReadRecvAnswer(datagram, answer_start);
  if (records.size() > norq::kMaxDnsAnswers) std::abort();
  for (const norq::DnsAnswerRecord& record : records) {
    // Compares positions, so the data must be a view into the datagram.
    const bool inside = record.data.begin() >= datagram.begin() && record.data.end() <= datagram.end();
    if (!inside || record.owner_name.size() > 253) std::abort();
  }
  return 0;
}
