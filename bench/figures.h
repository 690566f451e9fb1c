#pragma once

// Each function measures one or a few figures against the servers behind `lbs_address`, and adds them to the table.

#include <string>

#include "table.h"

namespace norq::bench {

void AddRoundTrip(const std::string& lbs_address, Table& table);
void AddRequestsInFlight(const std::string& lbs_address, Table& table);
void AddPushes(const std::string& lbs_address, Table& table);
void AddLargeResponse(const std::string& lbs_address, Table& table);
void AddLogStatements(const std::string& lbs_address, Table& table);
void AddFootprint(const std::string& lbs_address, Table& table);

}  // namespace norq::bench
