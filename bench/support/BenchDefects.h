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

// A whole defect with its texts and events; its stored image is about 1.5 KB
// (with fewer words, less: 0.85 makes about 1.4 KB).
inline std::unique_ptr<CDefect> MakeDefect(CDBDocBase* doc, uint32_t number, std::mt19937& random,
                                           double words = 1.0)
{
    auto Words = [&words](std::mt19937& r, size_t count) { return bench::Words(r, size_t(double(count) * words)); };
    auto d = std::make_unique<CDefect>(doc);
    d->SetNumber(number);
    const uint32_t day = DateToSeconds(2024, 1 + int(random() % 12), 1 + int(random() % 28), 9, 0, 0);
    d->SetDateEntered(day);
    auto report = std::make_unique<CReportedBy>();
    report->SetReporterId(uint32_t(1 + random() % kPersons));
    report->SetDateFound(day);
    report->SetVersion("4.2." + std::to_string(random() % 20));
    report->SetComments(Words(random, 60 + random() % 20));
    report->SetSteps(Words(random, 50 + random() % 20));
    d->AddReportedBy(std::move(report));
    d->CopyFromFirstReport();
    const uint32_t assignee = uint32_t(1 + random() % kPersons);
    const CLongText assignNotes(Words(random, 12).c_str());
    d->AddEvent(std::make_unique<CAssignEvent>(assignee, day + 3600, &assignNotes));
    const CLongText fixNotes(Words(random, 45 + random() % 10).c_str());
    d->AddEvent(std::make_unique<CFixEvent>(assignee, day + 86400, &fixNotes, 2.5, 1, 0, 1, "4.3"));
    d->SetWorkaround(Words(random, 25 + random() % 10));
    FillSortFields(*d, random);
    return d;
}

// A defect of about 1,456 stored bytes laid out otherwise: a long report
// with short steps, three events with notes of other lengths, a short
// workaround and a longer summary.
inline std::unique_ptr<CDefect> MakeOtherDefect(CDBDocBase* doc, uint32_t number, std::mt19937& random)
{
    auto d = std::make_unique<CDefect>(doc);
    d->SetNumber(number);
    const uint32_t day = DateToSeconds(2024, 1 + int(random() % 12), 1 + int(random() % 28), 9, 0, 0);
    d->SetDateEntered(day);
    auto report = std::make_unique<CReportedBy>();
    report->SetReporterId(uint32_t(1 + random() % kPersons));
    report->SetDateFound(day);
    report->SetVersion("10.0." + std::to_string(random() % 200));
    report->SetComments(Words(random, 93 + random() % 30));
    report->SetSteps(Words(random, 8 + random() % 6));
    d->AddReportedBy(std::move(report));
    d->CopyFromFirstReport();
    const uint32_t assignee = uint32_t(1 + random() % kPersons);
    const CLongText assignNotes(Words(random, 30 + random() % 10).c_str());
    d->AddEvent(std::make_unique<CAssignEvent>(assignee, day + 3600, &assignNotes));
    const CLongText againNotes(Words(random, 3).c_str());
    d->AddEvent(std::make_unique<CAssignEvent>(uint32_t(1 + random() % kPersons), day + 7200, &againNotes));
    const CLongText fixNotes(Words(random, 18 + random() % 6).c_str());
    d->AddEvent(std::make_unique<CFixEvent>(assignee, day + 86400, &fixNotes, 0.5, 1, 0, 1, "10.1"));
    d->SetWorkaround(Words(random, 6 + random() % 4));
    FillSortFields(*d, random);
    d->SetSummary(Words(random, 12 + random() % 6));
    return d;
}

}  // namespace bench
