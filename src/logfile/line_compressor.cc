#include "logfile/line_compressor.h"

#include <algorithm>

#include "platform/process.h"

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
  seat.known_bytes.reset();
  if (!count) return std::nullopt;
  Remember(line);
  seat.known_bytes = text_bytes_;
  return count;
}

/// A newcomer takes the seat that has been unused for longest.
LineCompressor::Seat& LineCompressor::SeatOfThisThread() {
  const int64_t thread_id = current_thread_id();
  if (const auto own = std::ranges::find(seats_, thread_id, &Seat::thread_id); own != seats_.end()) return *own;
  Seat& taken = *std::ranges::min_element(seats_, {}, &Seat::known_bytes);
  taken.thread_id = thread_id;
  return taken;
}

bool LineCompressor::CatchUp(Seat& seat) const {
  if (!seat.known_bytes && !seat.deflater.Start()) return false;
  const size_t missed = std::min<uint64_t>(text_bytes_ - seat.known_bytes.value_or(0), kWindowBytes);
  return seat.deflater.Skip(std::string_view(recent_text_).substr(recent_text_.size() - missed));
}

void LineCompressor::Remember(std::string_view line) {
  if (recent_text_.size() >= 2 * kWindowBytes) recent_text_.erase(0, recent_text_.size() - kWindowBytes);
  recent_text_ += line;
  text_bytes_ += line.size();
}

}  // namespace norq
