// Saving the open project as a template: a new file with every table and
// every record but the defects and attachments, the users without their
// passwords and the counters at zero.
#pragma once

#include <cstdint>
#include <string>

class CDBDoc;

// 0, or the failure (the partial file removed); kOpenCancelled when the
// user declined or the file exists (said).
uint32_t SaveProjectTemplate(CDBDoc& doc, const std::string& path);
