// The input is a cache file as some earlier run left it. Whatever it holds, the block taken from it must lie within it,
// and the cache must work afterwards.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "logfile/log_cache_buffer.h"
#include "support/log_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(data, data + size);
  std::vector<char> area(data, data + size);
  norq::LogCacheBuffer cache(area, /*compress=*/true, "");

  norq::AutoBuffer recovered;
  cache.Flush(recovered);
  if (recovered.Length() > size) std::abort();
  if (recovered.Length() != 0) {
    const size_t body_length = recovered.Length() - norq::kLogHeaderLength - norq::kLogTailerLength;
    const std::string body = input.substr(norq::kLogHeaderLength, body_length);
    if (recovered.View().substr(norq::kLogHeaderLength) != body + '\0') std::abort();
    norq::test::ParseLog(recovered.View());
  }

  // The area is as small as the input, so some of these lines do not fit.
  std::string accepted;
  for (const std::string& line : {input.substr(0, size / 4), input, input.substr(size / 2), std::string("end\n")}) {
    if (cache.Write(line)) accepted += line;
  }
  norq::AutoBuffer block;
  cache.Flush(block);
  const norq::test::LogContent content = norq::test::ParseLog(block.View());
  if (!content.Intact() || content.Text() != accepted) std::abort();
  return 0;
}
