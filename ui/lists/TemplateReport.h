// The report file of a list window's Print format 3: the template expanded
// once for each record, the texts back to back, CR LF line ends.
#pragma once

#include <string>
#include <vector>

class CDBRecord;

// The output replaces outputPath only once every record is written. A
// template that cannot be read and an output that cannot be written are
// reported to the user and end the run (false); nothing partial is left.
bool WriteTemplateReport(const std::vector<CDBRecord*>& records, const std::string& templatePath,
                         const std::string& outputPath);

// Line ends of an expanded text for a file: CR, LF and CR LF all become CR LF.
std::string ToCrLf(const std::string& text);
