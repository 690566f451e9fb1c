/*
 * Lets several deflaters write one stream in turns. A call finds the thread's seat, feeds its
 * deflater the text it has missed, compresses the line, and only then adds the line to the shared
 * text. Positions count bytes since Restart, and their difference is a seat's lag.
 */
#include "logfile/line_compressor.h"

#include <algorithm>

namespace norq {
namespace {

constexpr size_t kWindowBytes = Deflater::kWindowBytes;

}  // namespace

void LineCompressor::Restart() {
  for (Seat& seat : seats_) seat.known_bytes.reset();
  text_bytes_ = 0;
  recent_text_.clear();
}

std::optional<size_t> LineCompressor::Compress(std::string_view line, std::span<char> out) {
  Seat& seat = SeatOfThisThread();
  const std::optional<size_t> count = CatchUp(seat) ? seat.deflater.Compress(line, out) : std::nullopt;
  // Stays empty unless the line fits: a failed attempt leaves the deflater out of step, so it must
  // be started anew.
  seat.known_bytes.reset();
  if (!count) return std::nullopt;
  Remember(line);
  seat.known_bytes = text_bytes_;
  return count;
}

/// A newcomer takes the seat that has been unused for longest.
LineCompressor::Seat& LineCompressor::SeatOfThisThread() {
  const int64_t thread_id = current_thread_id();
  size_t index = std::ranges::find(seated_threads_, thread_id) - seated_threads_.begin();
  if (index == kSeatCount) {
    // An empty optional sorts below every number, so a seat that has to be started is taken first.
    index = std::ranges::min_element(seats_, {}, &Seat::known_bytes) - seats_.begin();
    seated_threads_[index] = thread_id;
  }
  return seats_[index];
}

bool LineCompressor::CatchUp(Seat& seat) const {
  if (!seat.known_bytes && !seat.deflater.Start()) return false;
  // With 100000 bytes of text, a seat that knows 99000 skips 1000; one just started skips only the
  // last window.
  const size_t missed = std::min<uint64_t>(text_bytes_ - seat.known_bytes.value_or(0), kWindowBytes);
  return seat.deflater.Skip(std::string_view(recent_text_).substr(recent_text_.size() - missed));
}

void LineCompressor::Remember(std::string_view line) {
  // Cutting only at two windows avoids moving the text at every line, and still leaves all that
  // CatchUp can ask for.
  if (recent_text_.size() >= 2 * kWindowBytes) recent_text_.erase(0, recent_text_.size() - kWindowBytes);
  recent_text_ += line;
  text_bytes_ += line.size();
}

}  // namespace norq
