// The soak's record of what the programs were told was stored: one line
// per acknowledged change (or per change about to be tried), appended by
// one write each, so that a line is whole or absent when its writer is
// killed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soak {

enum class Entry : uint8_t {
    tryDelete,  // about to delete: the defect may be gone even without its ack
    added,      // id, token: the summary the add stored
    edited,     // id, token: the summary an editor stored
    event,      // id, token: the notes of a workflow event stored
    deleted,    // id
    thrown,     // token: what a road threw instead of answering
    tryNumber,  // id: about to number or renumber; the number may change unacknowledged
    numbered,   // id, token: a number the defect was told it holds
    imported,   // id, token: the import token an imported defect's description holds
};

struct Line {
    Entry entry = Entry::added;
    uint32_t worker = 0;
    uint32_t id = 0;
    std::string token;
    uint32_t file = 0;  // lines of one file (one run of a worker) are in order
};

class CLogWriter {
public:
    CLogWriter() = default;
    explicit CLogWriter(const std::string& path);
    ~CLogWriter();
    CLogWriter(const CLogWriter&) = delete;
    CLogWriter& operator=(const CLogWriter&) = delete;
    void Write(Entry entry, uint32_t worker, uint32_t id, const std::string& token = "");

private:
    int m_fd = -1;
};

// Every line of the logs in the folder (files named worker-*.log).
std::vector<Line> ReadLogs(const std::string& folder);

// A summary token: the generation it was made from plus one, then who and
// which change ("3:w2:17"). A stale save writes a generation that is not
// above one acknowledged before.
std::string SummaryToken(uint32_t generation, uint32_t worker, uint64_t serial);
uint32_t GenerationOf(const std::string& summary);

// An imported record's token, which its description carries: the worker,
// its run (a program started again counts its changes from 1 again) and
// the change ("import-w2-4711-17"); and the tokens a description holds.
std::string ImportToken(uint32_t worker, uint32_t run, uint64_t serial);
std::vector<std::string> ImportTokensIn(const std::string& text);

}  // namespace soak
