// A soak of several programs on one multi-user project: workers doing a
// user's random work through the document, the editors' models and the
// list commands, killed and started again; an administrator who backs up
// and compacts; and the check of the file opened fresh at the end.
#pragma once

#include <cstdint>
#include <string>

namespace soak {

constexpr const char* kPassword = "pw";

inline std::string WorkerLogin(uint32_t worker)
{
    return "user" + std::to_string(worker);
}

// The file a worker attaches holds its own name: "att-<summary>.txt".
inline std::string AttachmentName(std::string summary)
{
    for (char& c : summary)
        if (c == ':')
            c = '-';
    return "att-" + summary + ".txt";
}

// One worker's work until it is killed (or until stopAtMs on the
// monotonic clock): 0, or 1 when it could not open the project.
int RunWorker(const std::string& folder, const std::string& project, uint32_t worker, uint32_t seed,
              uint64_t stopAtMs);

struct CheckResult {
    uint64_t acknowledged = 0;  // acknowledged changes in the logs
    uint64_t lost = 0;          // of them, not in the file
    uint64_t deletesUndone = 0;
    uint64_t duplicateNumbers = 0;  // numbers two or more live defects hold
    uint64_t liveDefects = 0;
    uint64_t thrown = 0;  // roads that threw instead of answering
    uint64_t numbersLost = 0;  // live defects holding a number they were never told
    uint64_t attachmentsRead = 0;   // of live defects, read back whole
    uint64_t attachmentsLost = 0;   // of live defects, unreadable or other bytes
    uint64_t importsLost = 0;       // acknowledged import tokens no defect holds
    uint64_t importsTwice = 0;      // import tokens two or more live defects hold
    bool opened = false;
};
// Opens the project fresh and checks it against the logs of the folder.
CheckResult CheckProject(const std::string& folder, const std::string& project);

uint64_t MonotonicMs();

}  // namespace soak
