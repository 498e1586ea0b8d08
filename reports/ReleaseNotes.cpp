/*
 * Collects the release-notes events of a project's defects and prints their notes under version
 * headings. GenerateReleaseNotes prepares the filter, has SourceDefects pick the defects, keeps
 * the events that pass Included, sorts them by version and writes them in one pass. A heading
 * starts wherever the version changes, so the grouping depends on that sort.
 */
#include "reports/ReleaseNotes.h"

#include <algorithm>
#include <unordered_set>

#include "foundation/Compare.h"
#include "foundation/Strings.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DocBase.h"
#include "model/ModelServices.h"
#include "reports/ReportSelection.h"
#include "store/DBRecordList.h"

namespace {

const char kNL[] = "\r\n";
const char kRule[] = "--------------";

// The defects the user may see, in the order of the selection when given,
// else in table order.
std::vector<CDefect*> SourceDefects(CDBDocBase& doc, const CFilterBase* filter, uint32_t userId,
                                    const std::vector<CDBRecord*>* selected)
{
    CDBRecordList* table = doc.GetTable(kKindDefect);
    if (!table)
        return {};
    std::vector<CDefect*> defects = SelectPassingDefects(*table, filter, userId);
    if (!selected)
        return defects;
    // Erasing from the set both tests a selected record and uses it up, so a record selected twice
    // is printed once. The cast below holds because the set contains nothing but defects.
    std::unordered_set<const CDBRecord*> passed(defects.begin(), defects.end());
    defects.clear();
    for (CDBRecord* record : *selected)
        if (passed.erase(record))
            defects.push_back(static_cast<CDefect*>(record));
    return defects;
}

bool Included(const CReleaseNotesEvent& event, const ReleaseNotesSettings& settings)
{
    // Without bounds an event needs note text to count. With a bound the version alone decides, so
    // an empty note is listed too.
    if (settings.fromVersion.empty() && settings.throughVersion.empty()) {
        const char* notes = event.GetNotes().GetText();
        return notes && *notes;
    }
    // Both bounds are inclusive: from 2.0 through 2.1 keeps 2.0 and 2.1.
    if (!settings.fromVersion.empty() && CompareStrings(event.m_version, settings.fromVersion) < 0)
        return false;
    if (!settings.throughVersion.empty() && CompareStrings(event.m_version, settings.throughVersion) > 0)
        return false;
    return true;
}

}  // namespace

void ReleaseNotesSettings::UseForProject(const std::string& path)
{
    if (path == projectPath)
        return;
    filterId = 0;
    productId = 0;
    projectPath = path;
}

ReleaseNotesSettings& ReleaseNotesSettingsOfRun()
{
    static ReleaseNotesSettings settings;
    return settings;
}

int CVersionCompare::CompareEvents(const CReleaseNotesEvent& a, const CReleaseNotesEvent& b) const
{
    // Newest first swaps the operands, so equal versions still compare as 0 and the stable sort
    // keeps their order.
    return m_newestFirst ? CompareStrings(b.m_version, a.m_version) : CompareStrings(a.m_version, b.m_version);
}

int CVersionCompare::Compare(const void* a, const void* b, uint32_t, uint32_t)
{
    // The items are pointers to event pointers, hence the double dereference; the sizes are not
    // needed.
    return CompareEvents(**static_cast<const CReleaseNotesEvent* const*>(a),
                         **static_cast<const CReleaseNotesEvent* const*>(b));
}

void GenerateReleaseNotes(CDBDocBase& doc, const ReleaseNotesSettings& settings, CFile& file, uint32_t userId,
                          const std::vector<CDBRecord*>* selected)
{
    const CFilterBase* filter = FindReportFilter(&doc, settings.filterId);
    // Has to come before SourceDefects, which runs the filter over the defects.
    if (filter)
        filter->PrepareForUse();

    std::vector<const CReleaseNotesEvent*> events;
    for (CDefect* defect : SourceDefects(doc, filter, userId, selected)) {
        if (settings.productId && defect->GetProductId() != settings.productId)
            continue;
        for (uint32_t i = 1; i <= defect->GetEventCount(); ++i) {
            const auto* event = dynamic_cast<const CReleaseNotesEvent*>(defect->GetEvent(i));
            if (event && Included(*event, settings))
                events.push_back(event);
        }
    }
    // One stable sort: the notes of a version keep the defects' order.
    const CVersionCompare order(settings.newestFirst);
    std::stable_sort(events.begin(), events.end(), [&order](const CReleaseNotesEvent* a, const CReleaseNotesEvent* b) {
        return order.CompareEvents(*a, *b) < 0;
    });

    std::string current;
    // The first heading gets no blank line before it. If the first version is empty, current stays
    // empty too and its notes are printed without a heading; an empty version after others gets
    // "?.?.?".
    if (!events.empty() && !events.front()->m_version.empty()) {
        current = events.front()->m_version;
        PutText(file, "version " + current + kNL + kRule + kNL);
    }
    for (const CReleaseNotesEvent* event : events) {
        if (CompareStrings(event->m_version, current) != 0) {
            current = event->m_version;
            PutText(file, std::string(kNL) + "version " + (current.empty() ? "?.?.?" : current) + kNL + kRule + kNL);
        }
        const char* stored = event->GetNotes().GetText();
        std::string note = stored ? stored : "";
        // Tested before the conversion, which turns a final CR into CR LF. Such a note already
        // ends its line, and another line end would leave a blank one.
        const bool endsWithCR = !note.empty() && note.back() == '\r';
        ConvertCRToCRLF(note);
        PutText(file, settings.prefix + note);
        if (!endsWithCR)
            PutText(file, kNL);
        if (settings.blankLine)
            PutText(file, kNL);
    }
}
