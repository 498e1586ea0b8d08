// The column table of each kind a list report can print: the column name,
// the field number GetFieldText takes, and the column kind. The list
// report's field ids and its pane's available fields count from 1 in
// this order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ReportColumnEntry {
    std::string name;
    uint16_t field = 0;
    uint16_t flags = 0;
};

// Defects the list columns of model/DefectFieldTable.h, users 8, user groups 3, test configurations 18, customers 9;
// empty outside 0-4.
const std::vector<ReportColumnEntry>& ReportColumnsOf(uint16_t reportOn);
