#include "transport/address/history_document.h"

#include <tinyxml2.h>

namespace norq::transport {
namespace {

using tinyxml2::XMLElement;

constexpr char kRecord[] = "record";
constexpr char kNetworkKey[] = "netinfo";
constexpr char kTime[] = "time";
constexpr char kItem[] = "item";
constexpr char kIp[] = "ip";
constexpr char kPort[] = "port";
constexpr char kOutcomes[] = "historyresult";

constexpr uint64_t kRecordLifeSeconds = 86'400;

template <class Predicate>
XMLElement* FindChild(tinyxml2::XMLNode& parent, const char* name, Predicate matches) {
  XMLElement* child = parent.FirstChildElement(name);
  while (child != nullptr && !matches(*child)) child = child->NextSiblingElement(name);
  return child;
}

XMLElement* AppendChild(tinyxml2::XMLNode& parent, const char* name) {
  return parent.InsertEndChild(parent.GetDocument()->NewElement(name))->ToElement();
}

/// Deletes every child of `parent` but the elements that `keep` accepts.
template <class Predicate>
void KeepChildren(tinyxml2::XMLNode& parent, Predicate keep) {
  for (tinyxml2::XMLNode* child = parent.FirstChild(); child != nullptr;) {
    tinyxml2::XMLNode* next = child->NextSibling();
    if (child->ToElement() == nullptr || !keep(*child->ToElement())) parent.DeleteChild(child);
    child = next;
  }
}

XMLElement* FindRecord(tinyxml2::XMLDocument& xml, const std::string& network_key) {
  return FindChild(xml, kRecord,
                   [&](const XMLElement& record) { return record.Attribute(kNetworkKey, network_key.c_str()); });
}

// The file holds the 64 bits as a signed number.
uint64_t OutcomesOf(const XMLElement& item) { return static_cast<uint64_t>(item.Int64Attribute(kOutcomes)); }

bool IsExpired(const XMLElement& record, uint64_t now_s) {
  const uint64_t made_s = record.Unsigned64Attribute(kTime);
  return record.Attribute(kTime) == nullptr || now_s < made_s || now_s - made_s >= kRecordLifeSeconds;
}

}  // namespace

HistoryDocument::HistoryDocument() : xml_(std::make_unique<tinyxml2::XMLDocument>()) {}

HistoryDocument::~HistoryDocument() = default;

void HistoryDocument::Parse(std::string_view text) {
  if (xml_->Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) xml_->Clear();

  // Some of what the parser lets pass, such as text between two records, would make the next saved file unreadable.
  KeepChildren(*xml_, [](XMLElement& record) {
    KeepChildren(record, [](XMLElement& item) {
      item.DeleteChildren();
      return item.Name() == std::string_view(kItem);
    });
    return record.Name() == std::string_view(kRecord);
  });
}

std::string HistoryDocument::Print() const {
  tinyxml2::XMLPrinter printer;
  xml_->Print(&printer);
  return printer.CStr();
}

std::optional<std::vector<HistoryDocument::Item>> HistoryDocument::ItemsOf(const std::string& network_key) const {
  const XMLElement* record = FindRecord(*xml_, network_key);
  if (record == nullptr) return std::nullopt;

  std::vector<Item> items;
  for (auto* item = record->FirstChildElement(kItem); item != nullptr; item = item->NextSiblingElement(kItem)) {
    const char* ip = item->Attribute(kIp);
    items.push_back(
        {ip != nullptr ? ip : "", static_cast<uint16_t>(item->UnsignedAttribute(kPort)), OutcomesOf(*item)});
  }
  return items;
}

void HistoryDocument::AddOutcome(const std::string& network_key, const std::string& ip, uint16_t port, bool success,
                                 int64_t now_s) {
  XMLElement* record = FindRecord(*xml_, network_key);
  if (record == nullptr) {
    record = AppendChild(*xml_, kRecord);
    record->SetAttribute(kNetworkKey, network_key.c_str());
    record->SetAttribute(kTime, now_s);
  }

  XMLElement* item = FindChild(*record, kItem, [&](const XMLElement& known) {
    return known.Attribute(kIp, ip.c_str()) != nullptr && known.UnsignedAttribute(kPort) == port;
  });
  if (item == nullptr) {
    item = AppendChild(*record, kItem);
    item->SetAttribute(kIp, ip.c_str());
    item->SetAttribute(kPort, port);
  }
  item->SetAttribute(kOutcomes, static_cast<int64_t>(OutcomesOf(*item) << 1 | (success ? 0 : 1)));
}

void HistoryDocument::DropExpired(int64_t now_s) {
  KeepChildren(*xml_, [&](const XMLElement& record) { return !IsExpired(record, static_cast<uint64_t>(now_s)); });
}

}  // namespace norq::transport
