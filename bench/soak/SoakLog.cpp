/*
 * Writes soak changes as tab-separated text lines and parses them back for the final check. The
 * writer and the reader share one table of names, so a kind written by one is recognised by the
 * other. The token helpers build strings that stay findable inside a summary or a description, and
 * take them apart again.
 */
#include "bench/soak/SoakLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace soak {

namespace {

// Indexed by the value of Entry, and ReadLogs casts the index back, so the order here must follow
// the enum exactly.
const char* const kNames[] = {"try-delete", "added", "edited", "event", "deleted", "thrown", "try-number", "numbered",
                             "imported"};

}  // namespace

CLogWriter::CLogWriter(const std::string& path)
{
    m_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

CLogWriter::~CLogWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void CLogWriter::Write(Entry entry, uint32_t worker, uint32_t id, const std::string& token)
{
    // A log that failed to open leaves m_fd at -1, and its entries are dropped silently.
    if (m_fd < 0)
        return;
    const std::string line = std::string(kNames[size_t(entry)]) + "\t" + std::to_string(worker) + "\t" +
                             std::to_string(id) + "\t" + token + "\n";
    // One write: the kernel keeps it once it returns, whenever the writer dies.
    (void)!::write(m_fd, line.data(), line.size());
}

std::vector<Line> ReadLogs(const std::string& folder)
{
    std::vector<Line> lines;
    uint32_t files = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        const std::string name = file.path().filename().string();
        if (name.rfind("worker-", 0) != 0 || file.path().extension() != ".log")
            continue;
        std::ifstream in(file.path());
        std::string text;
        ++files;
        while (std::getline(in, text)) {
            std::istringstream fields(text);
            std::string kind, worker, id, token;
            if (!std::getline(fields, kind, '\t') || !std::getline(fields, worker, '\t') ||
                !std::getline(fields, id, '\t'))
                continue;  // a line cut by a kill: never acknowledged
            // Takes the rest of the line, tabs included. An entry without a token, such as
            // try-delete, leaves it empty and is still kept.
            std::getline(fields, token);
            Line line;
            bool known = false;
            for (size_t k = 0; k < std::size(kNames); ++k)
                if (kind == kNames[k]) {
                    line.entry = Entry(k);
                    known = true;
                }
            if (!known)
                continue;
            line.worker = uint32_t(std::strtoul(worker.c_str(), nullptr, 10));
            line.id = uint32_t(std::strtoul(id.c_str(), nullptr, 10));
            line.token = token;
            // Numbered from 1 in directory order, which is unspecified: order means something only
            // between lines with the same number.
            line.file = files;
            lines.push_back(line);
        }
    }
    return lines;
}

std::string SummaryToken(uint32_t generation, uint32_t worker, uint64_t serial)
{
    return std::to_string(generation) + ":w" + std::to_string(worker) + ":" + std::to_string(serial);
}

uint32_t GenerationOf(const std::string& summary)
{
    // Parsing stops at the first colon, so "3:w2:17" gives 3; text with no leading number gives 0.
    return uint32_t(std::strtoul(summary.c_str(), nullptr, 10));
}

std::string ImportToken(uint32_t worker, uint32_t run, uint64_t serial)
{
    return "import-w" + std::to_string(worker) + "-" + std::to_string(run) + "-" + std::to_string(serial);
}

std::vector<std::string> ImportTokensIn(const std::string& text)
{
    std::vector<std::string> tokens;
    for (size_t at = text.find("import-w"); at != std::string::npos; at = text.find("import-w", at + 1)) {
        // Skips the 8 characters of "import-w", then takes digits and dashes: "import-w2-4711-17"
        // followed by a line end yields just the token.
        size_t end = at + 8;
        while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '-'))
            ++end;
        tokens.push_back(text.substr(at, end - at));
    }
    return tokens;
}

}  // namespace soak
