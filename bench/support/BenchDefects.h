// Defects as a real project holds them, about 1.5 KB stored each: one report
// entry with comments and steps, an assignment, a fix with notes and a
// workaround; 150 persons and six priorities to refer to.
#pragma once

#include "foundation/Dates.h"
#include "foundation/LongText.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/ReportedBy.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>

namespace bench {

inline const char* const kWords[] = {
    "Crash", "when", "saving", "the", "report", "with", "a", "long", "name", "Printing", "fails", "on", "second",
    "page", "Import", "of", "mail", "loses", "attachments", "Filter", "dialog", "does", "not", "remember", "last",
    "choice", "List", "window", "sorts", "wrong", "after", "refresh", "Login", "hangs", "if", "network", "is",
    "slow", "Export", "writes", "empty", "file", "Toolbar", "icons", "blurry", "high", "resolution", "screens",
};
inline const char* const kFirstNames[] = {"Ann", "Bob", "Carla", "Dev", "Eve", "Farid", "Gina", "Hugo", "Ines", "Jon"};
inline const char* const kLastNames[] = {"Archer", "Baker", "Cole", "Dunn", "Evans", "Fischer", "Garcia", "Hall",
                                         "Ito",    "Jones", "Khan", "Lopez", "Meyer", "Novak", "Olsen"};
constexpr uint32_t kPersons = 150;
constexpr uint32_t kPriorities = 6;

inline std::string Words(std::mt19937& random, size_t count)
{
    std::string text;
    for (size_t w = 0; w < count; ++w) {
        if (w)
            text += ' ';
        text += kWords[random() % std::size(kWords)];
    }
    return text;
}

// The summary, assignee and priority drawn as a real project spreads them:
// a few persons carry most of the work.
inline void FillSortFields(CDefect& d, std::mt19937& random)
{
    d.SetSummary(Words(random, 4 + random() % 7));
    const uint32_t person = random() % 4 == 0 ? 0 : uint32_t(1 + random() % (random() % 2 ? 12 : kPersons));
    d.SetNumericField(kDefectAssignedTo, person);
    d.SetEnteredById(uint32_t(1 + random() % kPersons));
    d.SetPriorityId(random() % 10 == 0 ? 0 : uint32_t(1 + random() % kPriorities));
    d.SetTypeId(0);
}

// How many words each text of a defect gets: a base and a random spread
// (0: none drawn).
struct DefectShape {
    const char* versionPrefix;
    uint32_t versions;
    uint32_t comments[2], steps[2], assignNotes[2], reassignNotes[2], fixNotes[2], workaround[2], summary[2];
    double hoursToFix;
    const char* fixedIn;
};

// About 1.5 KB stored: a report with comments and steps, an assignment, a
// fix with notes and a workaround.
constexpr DefectShape kUsualShape{"4.2.", 20, {60, 20}, {50, 20}, {12, 0}, {0, 0}, {45, 10}, {25, 10}, {0, 0},
                                  2.5, "4.3"};
// About 1,456 bytes laid out otherwise: a long report with short steps,
// three events with notes of other lengths, a short workaround and a longer
// summary.
constexpr DefectShape kOtherShape{"10.0.", 200, {93, 30}, {8, 6}, {30, 10}, {3, 0}, {18, 6}, {6, 4}, {12, 6},
                                  0.5, "10.1"};

// A whole defect with its texts and events, of the shape; words scales its
// texts (0.85 makes the usual one about 1.4 KB).
inline std::unique_ptr<CDefect> MakeDefect(CDBDocBase* doc, uint32_t number, std::mt19937& random,
                                           double words = 1.0, const DefectShape& shape = kUsualShape)
{
    auto text = [&](const uint32_t (&count)[2]) {
        const uint32_t n = count[1] ? count[0] + uint32_t(random() % count[1]) : count[0];
        return bench::Words(random, size_t(double(n) * words));
    };
    auto d = std::make_unique<CDefect>(doc);
    d->SetNumber(number);
    const uint32_t day = DateToSeconds(2024, 1 + int(random() % 12), 1 + int(random() % 28), 9, 0, 0);
    d->SetDateEntered(day);
    auto report = std::make_unique<CReportedBy>();
    report->SetReporterId(uint32_t(1 + random() % kPersons));
    report->SetDateFound(day);
    report->SetVersion(shape.versionPrefix + std::to_string(random() % shape.versions));
    report->SetComments(text(shape.comments));
    report->SetSteps(text(shape.steps));
    d->AddReportedBy(std::move(report));
    d->CopyFromFirstReport();
    const uint32_t assignee = uint32_t(1 + random() % kPersons);
    const CLongText assignNotes(text(shape.assignNotes).c_str());
    d->AddEvent(std::make_unique<CAssignEvent>(assignee, day + 3600, &assignNotes));
    if (shape.reassignNotes[0]) {
        const CLongText notes(text(shape.reassignNotes).c_str());
        d->AddEvent(std::make_unique<CAssignEvent>(uint32_t(1 + random() % kPersons), day + 7200, &notes));
    }
    const CLongText fixNotes(text(shape.fixNotes).c_str());
    d->AddEvent(std::make_unique<CFixEvent>(assignee, day + 86400, &fixNotes, shape.hoursToFix, 1, 0, 1,
                                            shape.fixedIn));
    d->SetWorkaround(text(shape.workaround));
    FillSortFields(*d, random);
    if (shape.summary[0])
        d->SetSummary(text(shape.summary));
    return d;
}

}  // namespace bench
