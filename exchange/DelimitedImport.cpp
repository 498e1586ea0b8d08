#include "exchange/DelimitedImport.h"

#include "app/Counters.h"
#include "app/DocCommands.h"
#include "app/DBDoc.h"
#include "app/DocumentServices.h"
#include "app/ImportBatch.h"
#include "app/ImportRights.h"
#include "app/MailServices.h"
#include "app/ProjectInfo.h"
#include "app/ProjectSettings.h"
#include "app/WriteGate.h"
#include "exchange/DelimitedReader.h"
#include "exchange/StatusProgress.h"
#include "foundation/Dates.h"
#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/DefectVisibility.h"
#include "model/DocBase.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "platform/StringTable.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/DBStatus.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr int kNumberTextImports = 3;  // byte of the numbering options
constexpr size_t kRefusalsKept = 20;
constexpr size_t kSummaryFromDescription = 125;

std::string Fold(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

std::string PersonKey(const std::string& first, const std::string& last) { return Fold(first) + '\n' + Fold(last); }

// Leading blanks and a sign, then digits; 0 when there are none.
int64_t ReadWholeNumber(const std::string& text, bool& isNumber)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t value = 0;
    const size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 10000000000LL)
        value = value * 10 + (text[i++] - '0');
    isNumber = i > digits;
    return negative ? -value : value;
}

// Hours as spreadsheets and other programs write them, read alike in every
// locale (ReadDecimalText), a unit after them allowed ("1.5h", "2 hrs").
bool ReadHours(std::string_view text, double& hours)
{
    const size_t end = text.find_last_not_of(' ');
    const size_t unit = text.find_last_of("0123456789.,");
    if (end != std::string_view::npos && unit != std::string_view::npos && unit < end) {
        const size_t from = text.find_first_not_of(' ', unit + 1);
        const std::string word = Fold(text.substr(from, end + 1 - from));
        static const char* const kUnits[] = {"h", "hr", "hrs", "hour", "hours"};
        if (std::find(std::begin(kUnits), std::end(kUnits), word) == std::end(kUnits))
            return false;
        text = text.substr(0, unit + 1);
    }
    return ReadDecimalText(text, hours);
}

enum { kSlotFoundBy, kSlotEnteredBy, kSlotEvent };

// The texts the export writes for a value that is not there: a list
// value's "<not set>" and a defect's "-" for no number. Persons have
// "Unknown" (SplitImportPersonName), dates and hours nothing.
bool IsNotSetText(const std::string& text) { return StringsEqual(text, TableText(kStringNotSet), false); }

// A flag's "Yes" (1, Y or y first); "No" is the export's text for a flag
// that is not set, so nothing else sets one.
bool IsYes(const std::string& text) { return !text.empty() && (text[0] == '1' || text[0] == 'Y' || text[0] == 'y'); }

// The status a Status text begins with ("Fixed", "Passed verification,
// closed, assigned to ..."); 0 for none.
uint16_t StatusOfText(const std::string& text)
{
    uint16_t best = 0;
    size_t bestLength = 0;
    for (uint16_t status = kStatusOpen; status <= kStatusReopened; ++status) {
        std::string name;
        GetDefectStatusText(status, name);
        if (!name.empty() && name.size() > bestLength && text.size() >= name.size() &&
            StringsEqual(std::string_view(text).substr(0, name.size()), name, false)) {
            best = status;
            bestLength = name.size();
        }
    }
    return best;
}

constexpr int32_t kLongTextFields[] = {kDefectDescription, kDefectWorkaround, kDefectReleaseNotes, kDefectFixNotes,
                                       kDefectSteps,       kDefectComments,   kDefectCloseNotes};

bool IsLongTextField(int32_t field)
{
    return std::find(std::begin(kLongTextFields), std::end(kLongTextFields), field) != std::end(kLongTextFields);
}

// One import run: the maps it looks names up in and the numbers in use.
class CTextImport {
public:
    CTextImport(CDBDoc& doc, const std::vector<FieldListEntry>& rows, const ImportOptions& options)
        : m_doc(doc), m_rows(rows), m_options(options), m_rights(doc)
    {
    }
    ImportResult Run(const std::string& path, uint32_t recordTotal, uint64_t previewedBytes);

private:
    struct Record {
        std::unique_ptr<CDefect> defect;
        std::unique_ptr<CReportedBy> entry;
        std::unique_ptr<CAssignEvent> assign;
        std::unique_ptr<CFixEvent> fix;
        std::unique_ptr<CVerifyEvent> verify;
        std::unique_ptr<CCloseEvent> close;
        std::unique_ptr<CEstimateEvent> estimate;
        std::unique_ptr<CCommentEvent> comment;
        std::unique_ptr<CReleaseNotesEvent> releaseNotes;
        std::unique_ptr<CReopenEvent> reopen;
        std::vector<std::unique_ptr<CUser>> created;
        // Persons are put in by pointer while the record is built; their ids
        // are known once the created ones are stored.
        struct Slot {
            CUser* person;
            int target;  // kSlot...
            CDefectEvent* event;
        };
        std::vector<Slot> slots;
        bool hasData = false;
        // A person's text that names more than one person, and its field.
        std::string ambiguousName;
        int32_t ambiguousField = 0;
        bool hasNumber = false;
        int64_t number = 0;
        std::string numberText;
        int32_t tooLong = 0;  // a long text's field when it does not fit
        // The date columns whose texts name no day the project can hold,
        // and those that could not be read as dates.
        std::vector<std::pair<int32_t, std::string>> unsetDates;
        std::vector<std::pair<int32_t, std::string>> unreadDates;
        // Dates the text alone does not decide (ReadWrittenDate's guessed),
        // with the day taken; hours that are no number; texts cut to their
        // field's width, with the width.
        std::vector<std::pair<int32_t, std::string>> guessedDates;
        std::vector<std::pair<int32_t, std::string>> unreadNumbers;
        std::vector<std::pair<int32_t, size_t>> cuts;
        // Kept until the record is complete: the closed fields may be the
        // copies a passed verification makes, the resolution the one a
        // close gives, and the status says what the other columns cannot.
        uint16_t status = 0;
        uint32_t resolution = 0;
        bool closedMapped = false;
        bool closedSeen = false;
        uint32_t closedDate = kDateNotSet;
        CUser* closedBy = nullptr;
        CUser* verifiedBy = nullptr;
    };
    template <class Event>
    Event& Need(std::unique_ptr<Event>& event)
    {
        if (!event)
            event = std::make_unique<Event>();
        return *event;
    }

    void Convert(Record& r, int32_t field, const std::string& text);
    // The events that only the whole record decides.
    void Complete(Record& r);
    // The value's id (found, or added when the user may add list values);
    // 0 for none. field names the column in the account.
    uint32_t ListValue(uint32_t kind, int32_t field, const std::string& text);
    // The person (found, or made for this record); none for nobody, and
    // for a text that names more than one person (the record says so).
    CUser* Person(Record& r, int32_t field, const std::string& text);
    // The person is found by its names and by the names shown for it.
    void KnowPerson(CUser* person);
    // The number is in use (and hidden, when the user may not see its defect).
    void KnowNumber(CDefect& defect);
    // What other instances stored of the kind, taken in under the group's
    // file lock before a name or number is looked up to be added.
    DBStatus TakeIn(uint32_t kind);
    void Refuse(uint32_t record, std::string reason);
    // True when stored.
    bool Store(Record& r, uint32_t recordNumber);

    CDBDoc& m_doc;
    const std::vector<FieldListEntry>& m_rows;
    ImportOptions m_options;
    CImportRights m_rights;
    ImportResult m_result;
    std::unordered_map<uint32_t, std::unordered_map<std::string, uint32_t>> m_values;
    // None for a key that two persons share.
    std::unordered_map<std::string, CUser*> m_persons;
    std::unordered_map<std::string, CUser*> m_shownNames;
    bool m_lastNameFirst = true;
    std::unordered_set<uint32_t> m_usedNumbers;
    // Of those, the numbers of defects the user may not see: a clash with
    // one is told without naming what Go To says does not exist.
    std::unordered_set<uint32_t> m_hiddenNumbers;
    std::unique_ptr<CDefectVisibility> m_visible;
    bool m_seesAll = true;
    uint32_t m_now = 0;
    CImportBatch* m_batch = nullptr;  // the defects go into the file in groups
    // The order of day, month and year a column's heading gives ("Date
    // Found (MM/DD/YY)"); none where it gives none.
    std::vector<std::array<char, 3>> m_dateOrders;
    size_t m_column = 0;  // of the field being converted
    // The columns up to the last heading that is not empty; none when the
    // file gave no headings.
    size_t m_headings = 0;
};

// "(MM/DD/YY)", "(yyyy-mm-dd)" at the end of a heading: the order of its
// three fields; nothing for any other heading.
std::array<char, 3> DateOrderOfHeading(const std::string& heading)
{
    std::array<char, 3> order {};
    const size_t close = heading.find_last_not_of(' ');
    const size_t open = heading.rfind('(');
    if (open == std::string::npos || close == std::string::npos || heading[close] != ')' || open > close)
        return order;
    int count = 0;
    char last = 0;
    for (size_t i = open + 1; i < close; ++i) {
        const char c = Fold(std::string_view(&heading[i], 1))[0];
        if (c == 'd' || c == 'm' || c == 'y') {
            if (c == last)
                continue;
            if (count == 3 || std::find(order.begin(), order.begin() + count, c) != order.begin() + count)
                return {};
            order[size_t(count++)] = c;
            last = c;
        } else if (c == '/' || c == '-' || c == '.' || c == ' ') {
            last = 0;
        } else {
            return {};
        }
    }
    return count == 3 ? order : std::array<char, 3> {};
}

DBStatus CTextImport::TakeIn(uint32_t kind)
{
    std::vector<CDBRecord*> taken;
    std::vector<uint32_t> changed;
    const DBStatus status = m_batch ? m_batch->TakeInOthersRecords(kind, &taken, &changed) : DBStatus(dbOK);
    if (kind == kKindDefect && status == dbOK && !changed.empty()) {
        // A defect another instance renumbered holds its new number in the
        // file only: its image there is read under the group's lock.
        CDefectTable* defects = m_doc.GetDefectTable();
        CDBEngine* engine = m_doc.GetEngine();
        std::vector<uint8_t> image;
        for (const uint32_t id : changed) {
            if (!defects || !engine)
                break;
            if (const DBStatus s = engine->ReadRecord(kKindDefect, id, image); s == dbNoRecord)
                continue;  // gone since: its number is free
            else if (s != dbOK)
                return s;
            std::unique_ptr<CDBRecord> stored;
            try {
                stored.reset(defects->CreateRecordFromData(image.data(), uint32_t(image.size())));
            } catch (...) {
                continue;  // unreadable: it holds no number for anyone
            }
            if (auto* defect = dynamic_cast<CDefect*>(stored.get()))
                KnowNumber(*defect);
        }
    }
    for (CDBRecord* record : taken) {
        if (kind == kKindDefect) {
            KnowNumber(*static_cast<CDefect*>(record));
        } else if (kind == kKindUser) {
            KnowPerson(static_cast<CUser*>(record));
        } else if (auto values = m_values.find(kind); values != m_values.end()) {
            std::string n;
            record->GetName(n);
            values->second[Fold(n)] = record->GetId();
        }
    }
    return status;
}

void CTextImport::KnowNumber(CDefect& defect)
{
    if (!defect.GetNumber())
        return;
    m_usedNumbers.insert(defect.GetNumber());
    if (!m_seesAll && !defect.IsDeleted() &&
        (!m_doc.IsAllowed(kCommandViewDefects) || !m_visible || !m_visible->Passes(defect)))
        m_hiddenNumbers.insert(defect.GetNumber());
}

uint32_t CTextImport::ListValue(uint32_t kind, int32_t field, const std::string& text)
{
    const std::string name = Utf8Cut(text, 32);
    // Not found, the value is added: the file is asked first. A failure
    // here fails the add the same way, and that is what is told.
    (void)TakeIn(kind);
    auto found = m_values.find(kind);
    if (found == m_values.end()) {
        // Built once per kind; a later value of the same name wins, as in
        // the document's own look-up.
        auto& map = m_values[kind];
        if (CDBRecordList* table = m_doc.GetTable(kind))
            for (uint32_t i = 1; i <= table->GetCount(); ++i)
                if (CDBRecord* value = table->RecordAt(i)) {
                    std::string n;
                    value->GetName(n);
                    map[Fold(n)] = value->GetId();
                }
        found = m_values.find(kind);
    }
    auto& map = found->second;
    if (auto it = map.find(Fold(name)); it != map.end())
        return it->second;
    if (!m_rights.MayAddListValue()) {
        std::string fieldName;
        if (CDefectTable* defects = m_doc.GetDefectTable())
            defects->GetFieldName(uint16_t(field), fieldName);
        m_rights.LeaveOutListValue(fieldName, name);
        map[Fold(name)] = 0;  // told once; the next record naming it asks nothing
        return 0;
    }
    const uint32_t id = m_doc.AddListValue(kind, name);
    if (id)
        map[Fold(name)] = id;
    return id;
}

CUser* CTextImport::Person(Record& r, int32_t field, const std::string& text)
{
    std::string first, last;
    if (!SplitImportPersonName(text, first, last, m_lastNameFirst))
        return nullptr;
    // As for list values: a failure here fails the person's add too.
    (void)TakeIn(kKindUser);
    const auto ambiguous = [&]() -> CUser* {
        if (r.ambiguousName.empty()) {
            r.ambiguousName = text;
            r.ambiguousField = field;
        }
        return nullptr;
    };
    // The whole text first: a person shown as "Mary Ann Smith" or
    // "Smith, Jr, John" is found whatever the split makes of it.
    if (auto it = m_shownNames.find(Fold(text)); it != m_shownNames.end())
        return it->second ? it->second : ambiguous();
    const std::string key = PersonKey(first, last);
    if (auto it = m_persons.find(key); it != m_persons.end())
        return it->second ? it->second : ambiguous();
    for (auto& p : r.created) {
        std::string f, l;
        p->GetFirstName(f);
        p->GetLastName(l);
        if (PersonKey(f, l) == key)
            return p.get();
    }
    // Made a user, as Create > User makes one.
    if (!m_rights.MayAddPerson(false)) {
        m_rights.LeaveOutPerson(false, last.empty() ? first : first.empty() ? last : first + " " + last);
        return nullptr;
    }
    auto person = std::make_unique<CUser>(&m_doc);
    person->SetFirstName(first);
    person->SetLastName(last);
    r.created.push_back(std::move(person));
    return r.created.back().get();
}

void CTextImport::KnowPerson(CUser* person)
{
    std::string f, l, shown;
    person->GetFirstName(f);
    person->GetLastName(l);
    // A name two persons share picks neither.
    const auto put = [&](auto& map, const std::string& key) {
        const auto [it, added] = map.emplace(key, person);
        if (!added && it->second != person)
            it->second = nullptr;
    };
    put(m_persons, PersonKey(f, l));
    person->FormatFirstLast(shown);
    if (!shown.empty())
        put(m_shownNames, Fold(shown));
    if (!f.empty() && !l.empty())
        put(m_shownNames, Fold(l + ", " + f));
}

void CTextImport::Convert(Record& r, int32_t field, const std::string& text)
{
    const bool empty = text.empty();
    if (IsLongTextField(field) && text.size() > CLongText::kMaxLength) {
        if (!r.tooLong)
            r.tooLong = field;
        return;
    }
    auto date = [&](uint32_t& target) {
        if (empty)
            return;
        target = kDateNotSet;
        CalendarDate day;
        const char* order = m_column < m_dateOrders.size() && m_dateOrders[m_column][0] ? m_dateOrders[m_column].data()
                                                                                       : nullptr;
        bool guessed = false;
        if (!ReadWrittenDate(text, day, order, &guessed)) {
            r.unreadDates.emplace_back(field, Utf8Cut(text, 32));
            return;
        }
        try {
            target = DateToSeconds(day.year, day.month, day.day, 0, 0, 0);
        } catch (...) {
            target = kDateNotSet;  // a day the project cannot hold, as below
        }
        if (!IsDateSet(target)) {
            target = kDateNotSet;
            r.unsetDates.emplace_back(field, Utf8Cut(text, 32));
        } else if (guessed) {
            char read[16];
            std::snprintf(read, sizeof read, "%04d-%02d-%02d", day.year, day.month, day.day);
            r.guessedDates.emplace_back(field, "\"" + Utf8Cut(text, 32) + "\" was read as " + read);
        }
    };
    auto hours = [&](double& target) {
        if (!ReadHours(text, target))
            r.unreadNumbers.emplace_back(field, Utf8Cut(text, 32));
    };
    // The text cut to the field's width, which is told.
    auto cut = [&](size_t width) {
        if (text.size() > width)
            r.cuts.emplace_back(field, width);
        return Utf8Cut(text, width);
    };
    auto person = [&]() -> CUser* { return empty ? nullptr : Person(r, field, text); };
    // A list value; none for an empty text and for "<not set>".
    auto value = [&](uint32_t kind) -> uint32_t {
        if (empty || IsNotSetText(text))
            return 0;
        return ListValue(kind, field, cut(32));
    };
    switch (field) {
    case kDefectNumber:
        if (!empty && text != "-") {
            r.numberText = Utf8Cut(text, 32);
            bool isNumber = false;
            r.number = ReadWholeNumber(r.numberText, isNumber);
            r.hasNumber = true;
            r.hasData = true;
        }
        return;
    case kDefectSummary:
        if (!empty) {
            r.defect->SetSummary(cut(255));
            r.hasData = true;
        }
        return;
    case kDefectDescription:
        if (!empty) {
            r.entry->SetComments(text);
            r.hasData = true;
        }
        return;
    case kDefectType: if (const uint32_t id = value(kKindType)) r.defect->SetTypeId(id); return;
    case kDefectPriority: if (const uint32_t id = value(kKindPriority)) r.defect->SetPriorityId(id); return;
    case kDefectProduct: if (const uint32_t id = value(kKindProduct)) r.defect->SetProductId(id); return;
    case kDefectComponent: if (const uint32_t id = value(kKindComponent)) r.defect->SetComponentId(id); return;
    case kDefectSeverity: if (const uint32_t id = value(kKindSeverity)) r.defect->SetSeverityId(id); return;
    case kDefectDisposition: if (const uint32_t id = value(kKindDisposition)) r.defect->SetDispositionId(id); return;
    case kDefectReproduced: if (const uint32_t id = value(kKindReproducible)) r.entry->SetReproducedId(id); return;
    case kDefectReference:
        // The defect's own width: references of 255 bytes come back whole.
        if (!empty) {
            r.defect->SetReference(text);
            r.hasData = true;
        }
        return;
    case kDefectFoundBy:
        if (CUser* p = person())
            r.slots.push_back({p, kSlotFoundBy, nullptr});
        return;
    case kDefectDateFound: {
        uint32_t d = kDateNotSet;
        date(d);
        r.entry->SetDateFound(d);
        return;
    }
    case kDefectVersionFound:
        if (!empty) {
            r.entry->SetVersion(cut(32));
            r.hasData = true;
        }
        return;
    case kDefectEnteredBy:
        // A mapped column decides, as for the date: nobody is nobody.
        r.defect->SetEnteredById(0);
        if (CUser* p = person())
            r.slots.push_back({p, kSlotEnteredBy, nullptr});
        return;
    case kDefectDateEntered: {
        uint32_t d = kDateNotSet;
        date(d);
        r.defect->SetDateEntered(d);
        return;
    }
    case kDefectAssignedTo:
        if (CUser* p = person())
            r.slots.push_back({p, kSlotEvent, &Need(r.assign)});
        return;
    case kDefectDateAssigned: if (!empty) date(Need(r.assign).m_date); return;
    case kDefectEstimatedBy:
        if (CUser* p = person())
            r.slots.push_back({p, kSlotEvent, &Need(r.estimate)});
        return;
    case kDefectDateEstimated: if (!empty) date(Need(r.estimate).m_date); return;
    case kDefectEstDate: if (!empty) date(Need(r.estimate).m_completionDate); return;
    case kDefectEstEffort: if (!empty) hours(Need(r.estimate).m_hours); return;
    case kDefectEstimatedVersion: if (!empty) Need(r.estimate).SetVersion(cut(32)); return;
    case kDefectFixedBy:
        if (CUser* p = person())
            r.slots.push_back({p, kSlotEvent, &Need(r.fix)});
        return;
    case kDefectDateFixed: if (!empty) date(Need(r.fix).m_date); return;
    case kDefectVersionFixed: if (!empty) Need(r.fix).SetVersion(cut(32)); return;
    case kDefectTimeToFix: if (!empty) hours(Need(r.fix).m_hours); return;
    case kDefectDocumentation:
        if (IsYes(text))
            Need(r.fix).m_affectsDocs = 1;
        return;
    case kDefectTestPlan:
        if (IsYes(text))
            Need(r.fix).m_affectsTestPlan = 1;
        return;
    case kDefectResolution: r.resolution = value(kKindResolution); return;
    case kDefectFixNotes: if (!empty) Need(r.fix).SetNotes(text); return;
    case kDefectVerifiedBy:
        if (CUser* p = person()) {
            r.slots.push_back({p, kSlotEvent, &Need(r.verify)});
            r.verifiedBy = p;
        }
        return;
    case kDefectDateVerified: if (!empty) date(Need(r.verify).m_date); return;
    case kDefectReleaseVersion: if (!empty) Need(r.releaseNotes).SetVersion(text); return;
    case kDefectReleaseNotes: if (!empty) Need(r.releaseNotes).SetNotes(text); return;
    case kDefectHasReleaseNotes:
        if (IsYes(text))
            Need(r.releaseNotes);
        return;
    case kDefectWorkaround: if (!empty) r.defect->SetWorkaround(text); return;
    case kDefectSteps:
        if (!empty) {
            r.entry->SetSteps(text);
            r.hasData = true;
        }
        return;
    case kDefectComments: if (!empty) Need(r.comment).SetNotes(text); return;
    case kDefectDateCommented: if (!empty) date(Need(r.comment).m_date); return;
    case kDefectCommentBy:
        if (CUser* p = person())
            r.slots.push_back({p, kSlotEvent, &Need(r.comment)});
        return;
    case kDefectDateClosed:
        r.closedMapped = true;
        if (!empty) {
            r.closedSeen = true;
            date(r.closedDate);
        }
        return;
    case kDefectClosedBy:
        r.closedMapped = true;
        if (CUser* p = person()) {
            r.closedSeen = true;
            r.closedBy = p;
        }
        return;
    case kDefectCloseNotes: if (!empty) Need(r.close).SetNotes(text); return;
    case kDefectCloseResolution:
        if (const uint32_t id = value(kKindResolution))
            Need(r.close).m_resolution = id;
        return;
    case kDefectStatus: r.status = StatusOfText(text); return;
    case kDefectDuplicate:
        if (IsYes(text))
            r.defect->SetDuplicate(true);
        return;
    default:
        return;
    }
}

void CTextImport::Complete(Record& r)
{
    // A passed verification copies its person and date into the closed
    // fields; such copies make no close event of their own.
    const uint32_t verifiedOn = r.verify ? r.verify->m_date : kDateNotSet;
    const bool closedByVerify = r.verify && r.closedSeen && r.closedDate == verifiedOn && r.closedBy == r.verifiedBy;
    if (r.status == kStatusFixed)
        Need(r.fix);
    if (r.status == kStatusPassedClosed || r.status == kStatusFailedVerification)
        Need(r.verify).m_passed = r.status == kStatusPassedClosed ? 1 : 0;
    if (r.close || r.status == kStatusClosed || (r.closedSeen && !closedByVerify)) {
        CCloseEvent& close = Need(r.close);
        close.m_date = r.closedDate;
        if (r.closedBy)
            r.slots.push_back({r.closedBy, kSlotEvent, &close});
    } else if (r.verify && r.closedMapped && !r.closedSeen && r.status != kStatusPassedClosed) {
        // Nobody closed it: the verification did not pass.
        r.verify->m_passed = 0;
    }
    // The resolution of a close alone is the close's own.
    if (r.resolution && (r.fix || !r.close || r.close->m_resolution != r.resolution))
        Need(r.fix).m_resolution = r.resolution;
    if (r.status == kStatusReopened) {
        // After what it re-opens and before what came since.
        uint32_t last = kDateNotSet;
        for (const CDefectEvent* event : {static_cast<CDefectEvent*>(r.fix.get()),
                                          static_cast<CDefectEvent*>(r.verify.get()),
                                          static_cast<CDefectEvent*>(r.close.get())})
            if (event && event->m_date != kDateNotSet && (last == kDateNotSet || event->m_date > last))
                last = event->m_date;
        r.reopen = std::make_unique<CReopenEvent>(0, last, nullptr);
    }
}

void CTextImport::Refuse(uint32_t record, std::string reason)
{
    ++m_result.refusedCount;
    if (m_result.refused.size() < kRefusalsKept)
        m_result.refused.push_back({record, std::move(reason)});
}

bool CTextImport::Store(Record& r, uint32_t recordNumber)
{
    CDefectTable* defects = m_doc.GetDefectTable();
    CUserTable* persons = m_doc.GetUserTable();
    if (r.hasNumber) {
        if (r.number < 1 || r.number > int64_t(kHighestDefectNumber)) {
            Refuse(recordNumber, "the Defect Number \"" + r.numberText + "\" is not a number from 1 to " +
                                     std::to_string(kHighestDefectNumber));
            return false;
        }
        // Checked against the file under the lock the defect is stored
        // with: another import may have given the number meanwhile.
        if (const DBStatus s = TakeIn(kKindDefect); s != dbOK) {
            Refuse(recordNumber, "the Defect Number " + std::to_string(r.number) +
                                     " could not be checked against the project: " + DBStatusText(s));
            return false;
        }
        if (m_hiddenNumbers.count(uint32_t(r.number))) {
            Refuse(recordNumber, "the Defect Number " + std::to_string(r.number) +
                                     " cannot be given to an imported defect: it is not free, and your user group "
                                     "does not let you see the defect that holds it");
            return false;
        }
        if (m_usedNumbers.count(uint32_t(r.number))) {
            Refuse(recordNumber, "the Defect Number " + std::to_string(r.number) + " is already used");
            return false;
        }
        r.defect->SetNumber(uint32_t(r.number));
    }
    Complete(r);
    for (auto& p : r.created)
        if (persons && persons->AddRecord(p.get()) == dbOK) {
            CUser* stored = p.release();
            KnowPerson(stored);
            m_doc.NotifyUserAdded(stored);
        }
    for (const Record::Slot& slot : r.slots) {
        // A person that could not be stored names nobody.
        const bool stored =
            std::none_of(r.created.begin(), r.created.end(), [&](auto& p) { return p.get() == slot.person; });
        const uint32_t id = stored ? slot.person->GetId() : 0;
        if (slot.target == kSlotFoundBy)
            r.entry->SetReporterId(id);
        else if (slot.target == kSlotEnteredBy)
            r.defect->SetEnteredById(id);
        else
            slot.event->m_person = id;
    }
    r.defect->SetNew(true);
    r.defect->AddReportedBy(std::move(r.entry));
    r.defect->CopyFromFirstReport();
    // The order the events are added in.
    std::unique_ptr<CDefectEvent> events[] = {std::move(r.estimate), std::move(r.fix),    std::move(r.comment),
                                              std::move(r.verify),   std::move(r.close),  std::move(r.reopen),
                                              std::move(r.releaseNotes)};
    for (auto& event : events)
        if (event)
            r.defect->AddEvent(std::move(event));
    bool assigned = false;
    const uint16_t status = r.defect->GetStatus();
    if (r.assign) {
        r.defect->AddEvent(std::move(r.assign));
    } else if (const CProjectInfo* info = m_doc.GetProjectInfo();
               info && (status == kStatusOpen || status == kStatusReopened)) {
        // The rule for new work: a defect that comes fixed or closed is
        // nobody's to take up.
        uint32_t assignee = 0;
        if (info->m_newDefectRule == 1)
            assignee = r.defect->GetEnteredById();
        else if (info->m_newDefectRule == 2)
            assignee = info->m_newDefectAssignee;
        if (info->m_newDefectRule == 1 || info->m_newDefectRule == 2) {
            r.defect->AddEvent(std::make_unique<CAssignEvent>(assignee, m_now, nullptr));
            assigned = true;
        }
    }
    if (r.defect->GetSummary().empty()) {
        const CLongText& description = r.defect->GetReportedBy(1)->GetComments();
        if (description.GetLength()) {
            const std::string_view text(description.GetText(), description.GetLength());
            const std::string_view line = text.substr(0, text.find('\r'));
            const std::string cut = Utf8Cut(line, kSummaryFromDescription);
            // "..." only when the line was cut.
            r.defect->SetSummary(cut.size() < line.size() ? cut + "..." : cut);
        }
    }
    // Numbers are taken under the project file's lock as each defect is
    // stored, so that nobody else gets the same and a stopped import
    // leaves the counter right.
    bool numbersEnded = false;
    if (r.hasNumber) {
        m_doc.RaiseCounter(kKindMisc, kMiscLastDefectNumber, uint32_t(r.number));
    } else if (m_doc.GetNumberingOptions().bytes[kNumberTextImports]) {
        // The numbers others gave, renumbered ones too, are passed over;
        // a failure here fails the counter's read below the same way.
        (void)TakeIn(kKindDefect);
        uint32_t number = 0;
        for (int tries = 0; tries < 1000; ++tries) {
            if (const DBStatus counted = m_doc.IncrementCounter(kKindMisc, kMiscLastDefectNumber, number);
                counted != dbOK) {
                number = 0;
                numbersEnded = counted == dbRangeEnd;
                break;
            }
            if (!m_usedNumbers.count(number))
                break;
        }
        if (number)
            r.defect->SetNumber(number);
    }
    CDefect* defect = r.defect.get();
    if (const DBStatus s = defects->AddRecord(defect); s != dbOK) {
        Refuse(recordNumber, std::string("the defect could not be stored: ") + DBStatusText(s));
        return false;
    }
    r.defect.release();
    if (defect->GetNumber())
        m_usedNumbers.insert(defect->GetNumber());
    if (numbersEnded)
        ++m_result.unnumberedAtEnd;
    if (assigned)
        if (CUser* assignee = defect->GetAssignedUser())
            // Told once the defect is in the file.
            m_batch->AfterCommit([this, assignee, defect] { MailService().NotifyAssignedUser(m_doc, assignee, *defect); });
    return true;
}

ImportResult CTextImport::Run(const std::string& path, uint32_t recordTotal, uint64_t previewedBytes)
{
    CDefectTable* defects = m_doc.GetDefectTable();
    CUserTable* persons = m_doc.GetUserTable();
    if (!defects || !persons)
        return m_result;
    uint32_t last = 0;
    if (const uint32_t s = m_doc.ReadCounter(kKindMisc, kMiscLastDefectNumber, last)) {
        UI().Warning(std::string("The import could not start: ") + DBStatusText(s));
        return m_result;
    }
    std::unique_ptr<CDiskFile> file;
    try {
        file = FileSystem().Open(path, CDiskFile::readOnly);
    } catch (const CFileException& e) {
        m_result.fileError = e.m_osError ? std::strerror(e.m_osError) : e.what();
        UI().Warning("The file " + path + " could not be read: " + m_result.fileError);
        return m_result;
    }
    m_result.started = true;
    // Shorter than when it was previewed: cut (or rewritten) since, and a
    // last line without its line end is half a line.
    bool shorter = false, otherLength = false;
    if (previewedBytes) {
        const uint64_t length = file->GetLength();
        shorter = length < previewedBytes;
        otherLength = length != previewedBytes;
    }
    m_visible = std::make_unique<CDefectVisibility>(m_doc.GetCurrentUser());
    m_seesAll = m_doc.IsAllowed(kCommandViewDefects) && !m_visible->LimitsAny();
    for (uint32_t i = 1; i <= defects->GetCount(); ++i)
        if (auto* d = static_cast<CDefect*>(defects->RecordAt(i)))
            KnowNumber(*d);
    for (uint32_t i = 1; i <= persons->GetCount(); ++i)
        if (auto* p = static_cast<CUser*>(persons->RecordAt(i)); p && !p->IsDeleted())
            KnowPerson(p);
    m_lastNameFirst = m_doc.GetLastNameFirst() != 0;
    m_now = GetCurrentDateTime();

    const ReaderOptions reading{m_options.quoted != 0, m_options.mapVerticalTab != 0, char(m_options.delimiter)};
    CDelimitedReader reader(*file, reading);
    CDelimitedLine line;
    line.SetDelimiter(char(m_options.delimiter));
    std::string record, field;
    uint32_t number = 0;
    CStatusProgress box("Importing record %u of %u...", recordTotal);
    // Add Defects, asked from the stored images under each group's lock,
    // passes the act for the defects and what they add besides. Opened
    // before the batch, whose end commits the last group.
    CPermittedAct act(m_doc, kPermAddDefects);
    CImportBatch batch(m_doc);
    m_batch = &batch;
    // A group that cannot be stored takes its defects back: the import
    // stops, and counts only what the file holds.
    auto notStored = [&](DBStatus s) {
        m_result.imported -= std::min(m_result.imported, batch.Dropped(kKindDefect));
        m_result.fileError = std::string("the defects could not be stored in the project: ") + DBStatusText(s);
    };
    try {
        for (;;) {
            const auto result = reader.Next(record);
            if (result == CDelimitedReader::kEnd)
                break;
            ++number;
            if (shorter && result == CDelimitedReader::kRecord && reader.LastRecordUnended()) {
                m_result.lastLineCut = true;
                break;
            }
            if (m_options.ignoreFirst && number <= std::max<uint32_t>(1, m_options.leftOutAsHeadings)) {
                m_result.leftOutAsHeadings = number;
                // The last record left out names the columns.
                line.Load(record, m_options.quoted != 0);
                m_dateOrders.clear();
                m_headings = 0;
                while (line.NextField(field)) {
                    const std::string heading = CleanField(field, m_options.quoted != 0);
                    m_dateOrders.push_back(DateOrderOfHeading(heading));
                    if (!heading.empty())
                        m_headings = m_dateOrders.size();
                }
                continue;
            }
            box.Show(number);
            if (reader.LastRecordUnclosed())
                m_result.unclosedQuote = number;
            if (result == CDelimitedReader::kTooLong) {
                Refuse(number, "the record is longer than " + std::to_string(kRecordMax) + " bytes");
                continue;
            }
            // Asked before the record's first write (a list value, a person):
            // a right taken away while the dialog was up holds.
            bool allowed = false;
            if (const DBStatus s = batch.MayStillUse(kPermAddDefects, allowed)) {
                m_result.fileError = std::string("your rights could not be read from the project: ") + DBStatusText(s);
                break;
            }
            if (!allowed) {
                m_doc.GetCommandName(kPermAddDefects, m_result.refusedPermission);
                break;
            }
            act.PassedByStoredImages();
            line.Load(record, m_options.quoted != 0);
            Record r;
            r.defect = std::make_unique<CDefect>(&m_doc);
            r.entry = std::make_unique<CReportedBy>();
            if (m_doc.IsSharedFile())
                if (CUser* user = m_doc.GetCurrentUser())
                    r.defect->SetEnteredById(user->GetId());
            r.defect->SetDateEntered(m_now);
            // Cells past the last heading (past the mapping without
            // headings) that no row imports are told: an unquoted comma
            // may have shifted the record.
            const size_t named = m_headings ? m_headings : m_rows.size();
            bool cellsPast = false;
            for (size_t i = 0; line.NextField(field); ++i) {
                const bool imported = i < m_rows.size() && m_rows[i].flag == 1;
                if (i >= named && !imported && field.find_first_not_of(' ') != std::string::npos)
                    cellsPast = true;
                m_column = i;
                if (imported)
                    Convert(r, m_rows[i].field, CleanField(field, m_options.quoted != 0));
            }
            if (!r.hasData) {
                ++m_result.emptyCount;
                if (m_result.empty.size() < kRefusalsKept)
                    m_result.empty.push_back(number);
                continue;
            }
            if (r.tooLong) {
                std::string name;
                defects->GetFieldName(uint16_t(r.tooLong), name);
                Refuse(number, "the " + name + " is longer than " + std::to_string(CLongText::kMaxLength) + " bytes");
                continue;
            }
            if (!r.ambiguousName.empty()) {
                std::string name;
                defects->GetFieldName(uint16_t(r.ambiguousField), name);
                Refuse(number, "the " + name + " \"" + r.ambiguousName + "\" names more than one person");
                continue;
            }
            if (Store(r, number)) {
                ++m_result.imported;
                // "the <field> <what>" for the first of each kind.
                const auto tell = [&](uint32_t& count, std::vector<ImportRefusal>& told, int32_t at,
                                      const std::string& what) {
                    ++count;
                    if (told.size() < kRefusalsKept) {
                        std::string name;
                        defects->GetFieldName(uint16_t(at), name);
                        told.push_back({number, "the " + name + " " + what});
                    }
                };
                for (const auto& [at, text] : r.unsetDates)
                    tell(m_result.unsetDateCount, m_result.unsetDates, at, "\"" + text + "\"");
                for (const auto& [at, text] : r.unreadDates)
                    tell(m_result.unreadDateCount, m_result.unreadDates, at, "\"" + text + "\"");
                for (const auto& [at, text] : r.guessedDates)
                    tell(m_result.guessedDateCount, m_result.guessedDates, at, text);
                for (const auto& [at, text] : r.unreadNumbers)
                    tell(m_result.unreadNumberCount, m_result.unreadNumbers, at, "\"" + text + "\"");
                for (const auto& [at, width] : r.cuts)
                    tell(m_result.cutCount, m_result.cuts, at, "was cut to " + std::to_string(width) + " bytes");
                if (cellsPast) {
                    m_result.cellsPastHeadings = m_headings != 0;
                    ++m_result.cellsPastCount;
                    if (m_result.cellsPast.size() < kRefusalsKept)
                        m_result.cellsPast.push_back(number);
                }
            }
            if (const DBStatus s = batch.CommitIfDue()) {
                notStored(s);
                break;
            }
        }
    } catch (const CFileException& e) {
        m_result.fileError = e.m_osError ? std::strerror(e.m_osError) : e.what();
    } catch (...) {
        // What the groups before stored stays, and the summary says how much.
        m_result.fileError = DBStatusText(CurrentExceptionStatus());
    }
    if (const DBStatus s = batch.Commit())
        notStored(s);
    m_batch = nullptr;
    m_result.recordsRead = number - (m_result.lastLineCut ? 1 : 0);
    m_result.previewedRecords = recordTotal;
    // A run that stopped early says why instead.
    if (previewedBytes && m_result.fileError.empty() && m_result.refusedPermission.empty())
        m_result.changedSincePreview = otherLength || m_result.recordsRead != recordTotal || m_result.lastLineCut;
    m_result.leftOut = m_rights.Take();
    if (IListWindow* list = m_doc.GetListWindow(kListDefects))
        list->Refresh(true);
    return m_result;
}

}  // namespace

bool SplitImportPersonName(std::string_view name, std::string& first, std::string& last, bool lastNameFirst)
{
    first.clear();
    last.clear();
    if (name.empty() || Fold(name) == "unknown")
        return false;
    auto trimmed = [](std::string_view text) {
        const size_t from = text.find_first_not_of(' ');
        if (from == std::string_view::npos)
            return std::string_view();
        return text.substr(from, text.find_last_not_of(' ') + 1 - from);
    };
    // Every word is kept, so that the names the export shows ("Mary Ann
    // Smith", "van Dyke, Dick") come back as they were. A last name may
    // hold a comma ("Smith, Jr"): the export writes "Smith, Jr, John", or
    // "John Smith, Jr" where first names come first.
    const size_t comma = name.find(',', 1);
    const bool commaForm =
        comma != std::string_view::npos &&
        (lastNameFirst || trimmed(name.substr(0, comma)).find(' ') == std::string_view::npos);
    if (commaForm) {
        const size_t split = lastNameFirst ? name.rfind(',') : comma;
        last = trimmed(name.substr(0, split));
        first = trimmed(name.substr(split + 1));
    } else {
        const size_t end = name.find(' ');
        first = name.substr(0, end);
        if (end != std::string_view::npos)
            last = trimmed(name.substr(end));
    }
    first = Utf8Cut(first, 32);
    last = Utf8Cut(last, 32);
    return true;
}

ImportResult ImportTextFile(CDBDoc& doc, const std::string& path, const std::vector<FieldListEntry>& rows,
                            const ImportOptions& options, uint32_t recordTotal, uint64_t previewedBytes)
{
    // Limits another instance stored hold for the whole import.
    doc.CatchUpNow();
    CTextImport import(doc, rows, options);
    ImportResult result = import.Run(path, recordTotal, previewedBytes);
    static const std::string kSkipped = " (not imported)";
    for (const FieldListEntry& row : rows)
        if (const std::string name = EntryName(row);
            row.field < 0 && name.size() > kSkipped.size() && name.ends_with(kSkipped))
            result.skippedColumns.push_back(name.substr(0, name.size() - kSkipped.size()));
    if (result.started && result.imported == 0 && !result.refusedPermission.empty())
        // Nothing was written: the usual words alone.
        UI().Warning("You do not have permission to use \"" + result.refusedPermission + "\".");
    else if (result.started)
        UI().MessageBox(ImportSummaryText(result, path),
                        result.refusedCount || result.emptyCount || result.unsetDateCount || result.unreadDateCount ||
                                result.guessedDateCount || result.unreadNumberCount || result.cutCount ||
                                result.cellsPastCount || result.unclosedQuote || result.unnumberedAtEnd ||
                                result.changedSincePreview || !result.refusedPermission.empty() ||
                                !result.fileError.empty() || !result.leftOut.empty()
                            ? MsgIcon::exclamation
                            : MsgIcon::information,
                        MsgButtons::ok);
    return result;
}

std::string ImportSummaryText(const ImportResult& result, const std::string& path)
{
    // One line for each kept, and dots for those past them.
    const auto list = [](uint32_t count, const std::vector<ImportRefusal>& told) {
        std::string lines;
        for (const ImportRefusal& r : told)
            lines += "\nRecord " + std::to_string(r.record) + ": " + r.reason + ".";
        return count > told.size() ? lines + "\n..." : lines;
    };
    char head[64];
    std::snprintf(head, sizeof head, "%u", unsigned(result.imported));
    std::string text = std::string(head) + " defects were imported from " + path + ".";
    if (result.leftOutAsHeadings == 1)
        text += "\n\nRecord 1 was left out as the file's headings.";
    else if (result.leftOutAsHeadings > 1)
        text += "\n\nRecords 1 " + std::string(result.leftOutAsHeadings == 2 ? "and " : "to ") +
                std::to_string(result.leftOutAsHeadings) + " were left out as the file's title and headings.";
    if (!result.skippedColumns.empty()) {
        std::string names;
        for (size_t i = 0; i < result.skippedColumns.size(); ++i)
            names += (i ? ", \"" : "\"") + result.skippedColumns[i] + "\"";
        text += result.skippedColumns.size() == 1 ? "\n\nThe column " + names + " was not imported."
                                                  : "\n\nThe columns " + names + " were not imported.";
    }
    if (result.changedSincePreview) {
        text += "\n\nThe file changed after its preview: the preview counted " +
                std::to_string(result.previewedRecords) + (result.previewedRecords == 1 ? " record" : " records") +
                ", the import read " + std::to_string(result.recordsRead) + ".";
        if (result.lastLineCut)
            text += " Its last line was cut short and was not imported.";
    }
    if (!result.refusedPermission.empty())
        text += "\n\nThe import stopped: you do not have permission to use \"" + result.refusedPermission + "\".";
    if (!result.fileError.empty())
        text += "\n\nThe import stopped at a file error: " + result.fileError;
    if (result.unclosedQuote)
        text += "\n\nRecord " + std::to_string(result.unclosedQuote) +
                " opens a quoted field that no quote closes: the lines after it, to the end of the file, were read "
                "into it.";
    if (result.refusedCount) {
        text += "\n\n" + std::to_string(result.refusedCount) + " records were not imported:";
        for (const ImportRefusal& r : result.refused)
            text += "\nRecord " + std::to_string(r.record) + ": " + r.reason + ".";
        if (result.refusedCount > result.refused.size())
            text += "\n...";
    }
    if (result.emptyCount) {
        text += "\n\n" + std::to_string(result.emptyCount) +
                (result.emptyCount == 1 ? " record carried no data and was left out: "
                                        : " records carried no data and were left out: ");
        for (size_t i = 0; i < result.empty.size(); ++i)
            text += (i ? ", " : "") + std::to_string(result.empty[i]);
        text += result.emptyCount > result.empty.size() ? ", ..." : ".";
    }
    if (result.unsetDateCount) {
        text += "\n\n" + std::to_string(result.unsetDateCount) +
                (result.unsetDateCount == 1 ? " date names no day the project can hold and was left unset. "
                                            : " dates name no day the project can hold and were left unset. ") +
                LastDateNote();
        for (const ImportRefusal& r : result.unsetDates)
            text += "\nRecord " + std::to_string(r.record) + ": " + r.reason + ".";
        if (result.unsetDateCount > result.unsetDates.size())
            text += "\n...";
    }
    if (result.unreadDateCount) {
        text += "\n\n" + std::to_string(result.unreadDateCount) +
                (result.unreadDateCount == 1 ? " date could not be read as a day and was left unset:"
                                             : " dates could not be read as days and were left unset:");
        for (const ImportRefusal& r : result.unreadDates)
            text += "\nRecord " + std::to_string(r.record) + ": " + r.reason + ".";
        if (result.unreadDateCount > result.unreadDates.size())
            text += "\n...";
    }
    if (result.guessedDateCount) {
        text += "\n\n" + std::to_string(result.guessedDateCount) +
                (result.guessedDateCount == 1
                     ? " date of two-digit numbers may name another day: the file does not say which number is "
                       "the year, and this computer's dates do not put it last. Check it:"
                     : " dates of two-digit numbers may name other days: the file does not say which number is "
                       "the year, and this computer's dates do not put it last. Check them:");
        text += list(result.guessedDateCount, result.guessedDates);
    }
    if (result.unreadNumberCount) {
        text += "\n\n" + std::to_string(result.unreadNumberCount) +
                (result.unreadNumberCount == 1 ? " number of hours could not be read and was left unset:"
                                               : " numbers of hours could not be read and were left unset:");
        text += list(result.unreadNumberCount, result.unreadNumbers);
    }
    if (result.cutCount) {
        text += "\n\n" + std::to_string(result.cutCount) +
                (result.cutCount == 1 ? " text was longer than its field and was cut:"
                                      : " texts were longer than their fields and were cut:");
        text += list(result.cutCount, result.cuts);
    }
    if (result.cellsPastCount) {
        text += "\n\n" + std::to_string(result.cellsPastCount) +
                (result.cellsPastCount == 1 ? " record had cells past the last "
                                            : " records had cells past the last ") +
                (result.cellsPastHeadings ? "heading" : "column of the import") + ", which were not imported: ";
        for (size_t i = 0; i < result.cellsPast.size(); ++i)
            text += (i ? ", " : "") + std::to_string(result.cellsPast[i]);
        text += result.cellsPastCount > result.cellsPast.size() ? ", ..." : ".";
    }
    if (result.unnumberedAtEnd)
        text += "\n\n" + DefectNumbersEndText(std::to_string(result.unnumberedAtEnd) +
                                              (result.unnumberedAtEnd == 1 ? " defect was imported without a number."
                                                                           : " defects were imported without a number."));
    if (!result.leftOut.empty()) {
        text += "\n\nThe defects were imported without what you may not add:";
        for (size_t i = 0; i < result.leftOut.size() && i < kRefusalsKept; ++i)
            text += "\n" + result.leftOut[i] + ".";
        if (result.leftOut.size() > kRefusalsKept)
            text += "\n...";
    }
    return text;
}
