#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tinyxml2 {
class XMLDocument;
}  // namespace tinyxml2

namespace norq::transport {

/// The connect outcomes of every network, in the form in which they are stored. Not locked.
///
///   <record netinfo="no_ssid_wifi" time="1700000000">
///       <item ip="192.0.2.1" port="443" historyresult="5"/>
///   </record>
class HistoryDocument {
 public:
  struct Item {
    std::string ip;
    uint16_t port = 0;
    uint64_t outcomes = 0;  ///< Bit 0 is the newest; a set bit is a failure.
  };

  HistoryDocument();
  ~HistoryDocument();

  /// Replaces the document with the records and items of `text`. Text that is not well-formed leaves it empty.
  void Parse(std::string_view text);
  std::string Print() const;

  /// Nothing when the network has no record.
  std::optional<std::vector<Item>> ItemsOf(const std::string& network_key) const;
  /// `now_s`, in seconds since 1970, dates the network's record if this outcome begins it.
  void AddOutcome(const std::string& network_key, const std::string& ip, uint16_t port, bool success, int64_t now_s);
  /// Drops the records that are a day old, undated, or dated in the future.
  void DropExpired(int64_t now_s);

 private:
  const std::unique_ptr<tinyxml2::XMLDocument> xml_;
};

}  // namespace norq::transport
