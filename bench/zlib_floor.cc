/*
 * Feeds the log lines to one deflate stream and times only that loop, without the stream's setup.
 */
#include <stdexcept>
#include <string>

#include <zlib.h>

#include "floors.h"
#include "logfile/log_line.h"
#include "timing.h"

namespace norq::bench {

double ZlibMicros(std::string_view lines) {
  z_stream stream{};
  // Negative window bits select raw deflate, with no zlib header or checksum.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("zlib has no memory");
  }
  std::string out(2 * kLogLineCapacity, '\0');
  const double micros = MicrosFor([&] {
    // Each piece includes its line feed. Text after the last line feed is not compressed.
    for (size_t end = 0; (end = lines.find('\n')) != std::string_view::npos; lines.remove_prefix(end + 1)) {
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(lines.data()));
      stream.avail_in = static_cast<uInt>(end + 1);
      // Each line overwrites the output of the one before, as only the time matters.
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, Z_SYNC_FLUSH);
    }
  });
  deflateEnd(&stream);
  return micros;
}

}  // namespace norq::bench
