/*
 * Keeps one defect in memory and turns it into its stored binary image and back. Write puts out
 * the newest schema only, while ReadImage also takes older ones and brings them to the same shape
 * in memory: events are read as a batch and the workflow state is worked out from them, and the
 * finder data of the first report entry is mirrored in the defect's own fields. Duplicate goes
 * through that same image, while MergeFrom works on the fields and clones what it takes over.
 * Seldom used fields sit in a block that is allocated at the first real change. Persons and list
 * values are held as ids and looked up in the owning document, or in the current one when there is
 * no owner.
 */
#include "model/Defect.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "foundation/ByteOrder.h"
#include "foundation/Compare.h"
#include "foundation/Status.h"
#include "foundation/Streams.h"
#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "foundation/WarningBox.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/DocBase.h"
#include "model/ModelServices.h"
#include "model/ReportedBy.h"
#include "model/SystemConfig.h"
#include "model/User.h"
#include "platform/File.h"
#include "platform/UserInterface.h"
#include "store/DBRecordList.h"
#include "store/RecordLoadContext.h"

namespace {

// A length byte and the characters; a stored text longer than its field is
// cut to it and the stream stays in step.
void ReadShortText(CFile& file, std::string& text, size_t max)
{
    uint8_t length = 0;
    Need(ReadByte(file, length, true));
    // The length is a single byte, so 255 characters hold the longest text the stream can
    // announce. All of them are read before the cut to max, which is what keeps the stream in
    // step.
    char bytes[255];
    Need(ReadBytes(file, bytes, length, true));
    std::replace(bytes, bytes + length, '\0', ' ');
    text = Utf8Cut(std::string_view(bytes, length), max);
}

// A long text; its length must be there (the text refuses a length past
// the bytes left).
void ReadLongText(CFile& file, CLongText& text, bool oldForm = false)
{
    // The old form needs at least one byte here and the newer one two. An image that ends before
    // that is refused instead of being taken as an empty text.
    if (file.BytesLeft() < (oldForm ? 1u : 2u))
        ThrowStatus(kStatusVersion);
    if (oldForm)
        text.ReadOld(&file);
    else
        text.Read(&file);
}

void WriteShortText(CFile& file, const std::string& text, size_t max)
{
    // Cut with the same limit ReadShortText uses, so a text written here is not shortened a second
    // time when it is read back.
    WritePString(file, Utf8Cut(text, max), false);
}

void WriteLongText(CFile& file, const CLongText& text)
{
    // GetText may give null for an empty text, and a string_view must not be built on that, so an
    // empty literal takes its place.
    WriteCountedString(file, std::string_view(text.GetText() ? text.GetText() : "", text.GetLength()), false);
}

std::string NotSetText()
{
    std::string text;
    LoadIndexedString(text, 21300, 7);
    return text;
}

}  // namespace

CDefect::Fields::Fields() = default;

CDefect::Fields::~Fields()
{
    // The list holds plain pointers and this destructor is what frees them. An event must
    // therefore be in one Fields only, which is why copies go through Clone or through the image.
    // Indexes start at 1.
    for (uint32_t i = 1; i <= events.list.GetCount(); ++i)
        delete events.list.GetEvent(i);
}

// The moves count on the event list giving up its pointers. A source that still listed its events
// would delete them in its destructor while the target goes on using them. The swaps in Read and
// in the constructor depend on this.
CDefect::Fields::Fields(Fields&&) noexcept = default;
CDefect::Fields& CDefect::Fields::operator=(Fields&&) noexcept = default;

void CDefect::CEntries::push_back(Entry entry)
{
    // Null entries are dropped, so an empty m_first means there are no entries at all: m_more is
    // filled only once m_first is taken, and clear empties both.
    if (!entry)
        return;
    if (!m_first)
        m_first = std::move(entry);
    else
        m_more.push_back(std::move(entry));
}

void CDefect::CEntries::clear()
{
    m_more.clear();
    m_first.reset();
}

const CDefect::RareFields& CDefect::Rare() const
{
    // Defects without the block share this one empty instance, so reading a rare field never
    // allocates. Use RareToChange for writing.
    static const RareFields kNone;
    return m_f.rare ? *m_f.rare : kNone;
}

CDefect::RareFields& CDefect::RareToChange()
{
    if (!m_f.rare)
        m_f.rare = std::make_unique<RareFields>();
    return *m_f.rare;
}

void CDefect::SetRareText(std::string RareFields::*field, std::string text)
{
    // Setting an empty text on a defect without the block changes nothing and allocates nothing.
    // Once the block exists the empty text has to be stored, or the old value would stay.
    if (m_f.rare || !text.empty())
        RareToChange().*field = std::move(text);
}

void CDefect::SetReservedNumber(uint32_t number)
{
    if (m_f.rare || number != 0)
        RareToChange().reservedNumber = number;
}

void CDefect::SetNotifyList(std::vector<uint32_t> people)
{
    // As with the texts, an empty list is stored only when a block exists whose list it must
    // replace.
    if (m_f.rare || !people.empty())
        RareToChange().notifyList = std::move(people);
}

CDefect::CDefect(CDBDocBase* owner) : CDBRecord(owner)
{
    m_created = 0;
}

CDefect::CDefect(const uint8_t* data, uint32_t size, CDBDocBase* owner) : CDefect(owner)
{
    // A failed read does not leave the constructor as an exception. The object comes into being
    // with fresh fields and a non-zero m_readStatus, so that a table load can go on with the other
    // records. Read, by contrast, throws to its caller.
    try {
        // This defect is fresh: read into it straight, and on a failure put
        // back what a fresh one holds, as Read would have left it.
        CMemReader file(data, size);
        ReadImage(file);
    } catch (...) {
        Fields fresh;
        std::swap(m_f, fresh);  // fresh frees what was read, its events too
        m_deleted = 0;
        m_created = 0;
        m_timeStamp = kTimeNotSet;
        m_readStatus = CurrentExceptionStatus(kStatusNilP);
        // Status 0 stands for a good read, as Read sets it, so a failure that carries 0 gets a
        // status of its own.
        if (m_readStatus == 0)
            m_readStatus = kStatusVersion;
        ReportReadFailure(m_readStatus);
    }
}

CDefect::~CDefect() = default;

void CDefect::ReportReadFailure(uint32_t status)
{
    const RecordLoadContext& context = GetRecordLoadContext();
    char text[200];
    // Deletion is offered only while the load context names a defect and has an engine. Any other
    // failed read just gives a warning, and no deletion is requested.
    if (context.kind == kKindDefect && context.engine) {
        std::snprintf(text, sizeof text,
                      "Exception %x occured while reading defect #%d. Delete the defect from the database?",
                      status, int(context.id));
        // The table deletes the record once the load has read the others.
        m_deleteRequested = UI().MessageBox(text, MsgIcon::exclamation, MsgButtons::yesNo, IDNO) == IDYES;
    } else {
        std::snprintf(text, sizeof text, "Exception %x occured while reading defect #%d.", status,
                      int(context.id));
        WarningBox(text);
    }
}

// ---- stored form --------------------------------------------------------------

void CDefect::Write(CFile& file) const
{
    // Both counts are stored in 16 bits. Checking them before the first write means that a larger
    // one is neither cut to its low half nor leaves a half-written image behind.
    if (m_f.entries.size() > size_t(kMaxReportedBy) || m_f.events.list.GetCount() > 0xFFFF)
        ThrowStatus(kStatusVersion);  // no reader would take the image
    WriteShort(file, kSchema, false);
    WriteByte(file, m_deleted, false);
    WriteId(file, m_created, false);
    WriteLong(file, m_f.type, false);
    // Stored to keep the layout, but ReadImage sets the resolution to 0 and works it out again
    // from the events. The status further down is read and dropped in the same way.
    WriteLong(file, m_f.resolution, false);
    WriteLong(file, m_f.priority, false);
    WriteShortText(file, m_f.summary, kSummaryMax);
    WriteByte(file, m_f.isDuplicate, false);
    WriteByte(file, Rare().reservedByte, false);
    WriteLong(file, m_f.product, false);
    WriteLong(file, m_f.enteredBy, false);
    WriteId(file, m_f.dateEntered, false);
    WriteLong(file, m_f.assignedTo, false);
    WriteId(file, m_f.dateAssigned, false);
    WriteLong(file, m_f.fixedBy, false);
    WriteId(file, m_f.dateFixed, false);
    WriteDouble(file, m_f.hoursToFix, false);
    WriteShortText(file, m_f.fixVersion, kVersionMax);
    WriteByte(file, m_f.affectsDocs, false);
    WriteByte(file, m_f.affectsTestPlan, false);
    WriteLong(file, m_f.verifiedBy, false);
    WriteId(file, m_f.dateVerified, false);
    WriteShortText(file, Rare().reservedText, kVersionMax);
    WriteLong(file, Rare().reservedNumber, false);
    WriteShort(file, uint16_t(m_f.events.list.GetCount()), false);
    for (uint32_t i = 1; i <= m_f.events.list.GetCount(); ++i) {
        const CDefectEvent* event = m_f.events.list.GetEvent(i);
        if (!event)
            ThrowStatus(kStatusNilP);
        // The type goes ahead of the event because the reader needs it to create the right class
        // before it can read the rest.
        WriteShort(file, event->m_type, false);
        event->Write(file);
    }
    WriteShort(file, m_f.status, false);
    WriteLong(file, m_f.component, false);
    WriteShortText(file, Rare().reference, kReferenceMax);
    WriteShort(file, uint16_t(m_f.entries.size()), false);
    for (const auto& entry : m_f.entries) {
        if (!entry)
            ThrowStatus(kStatusNilP);
        entry->Write(file);
    }
    WriteLong(file, m_f.severity, false);
    WriteLongText(file, m_f.workaround);
    // A defect that has no time stamp yet is stored with its creation time, the same value
    // ReadImage gives to images older than schema 265.
    WriteId(file, m_timeStamp == kTimeNotSet ? m_created : m_timeStamp, false);
    WriteLong(file, m_f.number, false);
    // The layout is an item size of 4, the count and then the ids, so two ids take 4 + 4 + 8 = 16
    // bytes. The list goes out before and after the disposition; ReadImage takes the first one and
    // stops after the disposition.
    auto writeNotifyList = [&] {
        WriteLong(file, 4, false);
        const std::vector<uint32_t>& notifyList = Rare().notifyList;
        WriteLong(file, uint32_t(notifyList.size()), false);
        for (uint32_t id : notifyList)
            WriteLong(file, id, false);
    };
    writeNotifyList();
    WriteLong(file, m_f.disposition, false);
    writeNotifyList();
}

void CDefect::Read(CFile& file)
{
    // Read into a fresh defect so that this one changes only when the whole
    // image could be read.
    CDefect fresh(m_owner);
    // The fresh defect has the same owner because reading may look up persons in its document. If
    // this throws, nothing of the present defect has changed; after the swap the old fields and
    // their events are freed along with fresh.
    fresh.ReadImage(file);
    std::swap(m_f, fresh.m_f);
    m_deleted = fresh.m_deleted;
    m_created = fresh.m_created;
    m_timeStamp = fresh.m_timeStamp;
    m_readStatus = 0;
    m_deleteRequested = false;
}

// Expects a fresh defect: entries and events are appended to what is there, and fields an older
// schema lacks keep their initial values. The fields have no tags, so the order of the reads must
// match Write exactly, and a field added later needs a new schema number and a test for it.
void CDefect::ReadImage(CFile& file)
{
    uint16_t schema = 0;
    Need(ReadShort(file, schema, true));
    if (schema < kOldestSchema || schema > kSchema)
        ThrowStatus(kStatusVersion);

    if (schema >= 259)
        Need(ReadByte(file, m_deleted, true));
    Need(ReadId(file, m_created, true));
    Need(ReadLong(file, m_f.type, true));
    Need(ReadLong(file, m_f.resolution, true));
    Need(ReadLong(file, m_f.priority, true));
    ReadShortText(file, m_f.summary, kSummaryMax);
    Need(ReadByte(file, m_f.isDuplicate, true));
    uint8_t reservedByte = 0;
    Need(ReadByte(file, reservedByte, true));
    if (reservedByte != 0)
        RareToChange().reservedByte = reservedByte;
    Need(ReadLong(file, m_f.product, true));

    CLongText description;  // kept aside below schema 262
    CLongText reporterComments;
    // Below schema 261 a defect has just one finder, whose data lies directly in the record. It is
    // collected here and made into a report entry further down. The description is a text of its
    // own up to schema 261 and later joins the first entry's comments.
    if (schema < 261) {
        Need(ReadLong(file, m_f.foundBy, true));
        Need(ReadId(file, m_f.dateFound, true));
        Need(ReadByte(file, m_f.reproducibleFlag, true));
        ReadLongText(file, description, schema == 256);
        ReadShortText(file, m_f.versionFound, kVersionMax);
        Need(ReadLong(file, m_f.testConfig, true));
        ReadLongText(file, reporterComments, schema <= 257);
        if (reporterComments.GetLength() != 0)
            RareToChange().reporterComments = reporterComments;
    } else {
        Need(ReadLong(file, m_f.enteredBy, true));
        Need(ReadId(file, m_f.dateEntered, true));
        if (schema == 261)
            ReadLongText(file, description);
    }

    Need(ReadLong(file, m_f.assignedTo, true));
    Need(ReadId(file, m_f.dateAssigned, true));
    Need(ReadLong(file, m_f.fixedBy, true));
    Need(ReadId(file, m_f.dateFixed, true));
    // The hours have three stored forms. Below 258 they are a whole number in which 0xFFFFFFFF
    // stands for -1.0, so a stored 8 becomes 8.0. Schemas 258 and 259 have 12 bytes here that are
    // skipped, giving 0.0. From 260 on they are a double.
    if (schema < 258) {
        uint32_t hours = 0;
        Need(ReadLong(file, hours, true));
        m_f.hoursToFix = hours == 0xFFFFFFFF ? -1.0 : double(hours);
    } else if (schema < 260) {
        uint8_t skipped[12];
        Need(ReadBytes(file, skipped, sizeof skipped, true));
        m_f.hoursToFix = 0.0;
    } else {
        Need(ReadDouble(file, m_f.hoursToFix, true));
    }
    ReadShortText(file, m_f.fixVersion, kVersionMax);
    Need(ReadByte(file, m_f.affectsDocs, true));
    Need(ReadByte(file, m_f.affectsTestPlan, true));
    Need(ReadLong(file, m_f.verifiedBy, true));
    Need(ReadId(file, m_f.dateVerified, true));
    std::string reservedText;
    ReadShortText(file, reservedText, kVersionMax);
    SetRareText(&RareFields::reservedText, std::move(reservedText));
    uint32_t reservedNumber = 0;
    Need(ReadLong(file, reservedNumber, true));
    if (reservedNumber != 0)
        RareToChange().reservedNumber = reservedNumber;

    // The stored workflow fields are derived again from the events.
    m_f.resolution = 0;
    ResetWorkflowState();
    uint16_t eventCount = 0;
    Need(ReadShort(file, eventCount, true));
    // An event takes at least the two bytes of its type, so with 10 bytes left no more than 5 can
    // follow. Testing this first keeps a damaged count from reserving memory for events that are
    // not there.
    if (eventCount > file.BytesLeft() / 2)
        ThrowStatus(kStatusVersion);
    // Ordered and applied once all are read: adding them one by one would
    // order and apply the list again for each.
    m_f.events.list.Reserve(eventCount);
    for (uint16_t i = 0; i < eventCount; ++i) {
        uint16_t type = 0;
        Need(ReadShort(file, type, true));
        std::unique_ptr<CDefectEvent> event = CDefectEvent::Create(type);
        if (!event)
            ThrowStatus(kStatusNilP);
        // Set ahead of Read, so that the event has the schema of the image at hand while it reads.
        event->m_sourceSchema = schema;
        event->Read(file);
        m_f.events.list.AppendEvent(event.get());
        // The unique_ptr keeps the event until the count proves that the list took it. If it did
        // not, the throw frees the event here; releasing it earlier would leak it.
        if (m_f.events.list.GetCount() != uint32_t(i) + 1)
            ThrowStatus(kStatusNilP);
        (void)event.release();  // the list holds it now; the defect frees it
    }
    // Runs once over the complete list. Without events the state stays as ResetWorkflowState left
    // it.
    if (eventCount > 0)
        DeriveWorkflow();
    // The hours stay what the events gave, also after a re-open, so a
    // defect reads back as it was saved.
    uint16_t storedStatus = 0;
    // Read only to move past it; the status in memory comes from the events.
    Need(ReadShort(file, storedStatus, true));

    if (schema >= 261) {
        Need(ReadLong(file, m_f.component, true));
        std::string reference;
        ReadShortText(file, reference, kReferenceMax);
        SetRareText(&RareFields::reference, std::move(reference));
        uint16_t count = 0;
        Need(ReadShort(file, count, true));
        // An entry takes at least one byte, so a count beyond the bytes left is damage, as is one
        // above the limit that Write keeps.
        if (count > uint16_t(kMaxReportedBy) || count > file.BytesLeft())
            ThrowStatus(kStatusVersion);
        for (uint16_t i = 0; i < count; ++i) {
            auto entry = std::make_unique<CReportedBy>();
            entry->Read(file);
            AddReportedBy(std::move(entry));
        }
        CopyFromFirstReport();
    } else {
        // Turns the single finder of an older image into the first report entry, so that the rest
        // of the code has to deal with entries only.
        auto entry = std::make_unique<CReportedBy>();
        entry->SetReporterId(m_f.foundBy);
        entry->SetDateFound(m_f.dateFound);
        entry->SetVersion(m_f.versionFound);
        // The contact is not in the image. It comes from the person in the open project, the mail
        // address first and the first phone otherwise, so the result depends on that project. A
        // finder who is not found leaves the contact unset.
        if (CUser* person = FindPerson(m_f.foundBy)) {
            std::string contact;
            person->GetEmailAddress(contact);
            if (contact.empty())
                person->GetPhone(0, contact);
            entry->SetContact(contact);
        }
        entry->GetComments().Copy(&reporterComments);
        // A test configuration id of 0 means none was chosen, and the entry then counts as found
        // on the finder's own computer.
        if (m_f.testConfig != 0) {
            entry->SetConfigKind(kConfigStandard);
            entry->SetStandardConfig(m_f.testConfig);
        } else {
            entry->SetConfigKind(kConfigOwnComputer);
        }
        // The old yes or no flag becomes a list id: set gives 1, not set gives 4. Defect and entry
        // get the same value.
        m_f.reproducibleLevel = m_f.reproducibleFlag ? 1 : 4;
        entry->SetReproducedId(m_f.reproducibleLevel);
        AddReportedBy(std::move(entry));
    }
    // Prepended, so the description comes before the reporter's comments that are already in the
    // entry.
    if (schema < 262 && !m_f.entries.empty())
        m_f.entries.front()->GetComments().Prepend(description);

    if (schema >= 263)
        Need(ReadLong(file, m_f.severity, true));
    if (schema >= 264)
        ReadLongText(file, m_f.workaround);
    if (schema >= 265)
        Need(ReadId(file, m_timeStamp, true));
    else
        m_timeStamp = m_created;
    if (schema >= 266) {
        Need(ReadLong(file, m_f.number, true));
        uint32_t itemSize = 0;
        uint32_t count = 0;
        Need(ReadLong(file, itemSize, true));
        Need(ReadLong(file, count, true));
        // The size test must come first, since it keeps the division from dividing by zero.
        // Dividing the bytes left avoids multiplying the count: 0x80000000 ids of 2 bytes would
        // wrap to 0 in 32 bits and pass.
        if ((itemSize != 2 && itemSize != 4) || count > file.BytesLeft() / itemSize)
            ThrowStatus(kStatusVersion);
        // This also creates the rare block, which the loop below uses directly through m_f.rare.
        // With a count of 0 neither happens and the defect stays without one.
        if (count > 0)
            RareToChange().notifyList.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t id = 0;
            if (itemSize == 2) {
                uint16_t shortId = 0;
                Need(ReadShort(file, shortId, true));
                id = shortId;
            } else {
                Need(ReadLong(file, id, true));
            }
            m_f.rare->notifyList.push_back(id);
        }
    } else {
        // Images below 266 hold no number, so the defect takes the id of the record being loaded.
        // This gives the right number only while the load context is set for that record.
        m_f.number = GetRecordLoadContext().id;
    }
    // The disposition may be missing at the end of an image; it then keeps its initial value
    // instead of making the read fail.
    if (schema >= 267 && file.BytesLeft() >= 4)
        Need(ReadLong(file, m_f.disposition, true));
}

bool CDefect::SaveToBuffer(std::vector<uint8_t>& image) const
{
    // A damaged defect holds only fresh fields, so saving it would put an empty defect in place of
    // the stored data. The caller's image is left alone in this case, and also when Write throws.
    if (IsDamaged())
        return false;
    CMemFile file;
    Write(file);
    image = file.Detach();
    return true;
}

void CDefect::SetId(uint32_t id)
{
    // Compared before the base class takes the new id, as afterwards the two would always be
    // equal.
    const bool changed = id != GetId();
    CDBRecord::SetId(id);
    // Only a defect whose number is still waiting for an id takes it over. A number already given
    // stays when the record gets another id.
    if (m_f.number == kNumberFromId)
        m_f.number = id;
    // Kept sort keys hold the id, which orders equal keys.
    if (changed)
        CDefectTable::TellFieldsChanged(this);
}

// ---- copies -------------------------------------------------------------------

std::unique_ptr<CDefect> CDefect::FromImageQuietly(const uint8_t* data, uint32_t size, CDBDocBase* owner)
{
    // Older images take their number from the record's place in the load,
    // or their finder's contact from the open project's persons.
    constexpr uint16_t kSelfContained = 266;
    // The image begins with its schema, high byte first, so two bytes are enough to decide. The
    // size is tested before they are loaded.
    if (!data || size < 2 || LoadBig16(data) < kSelfContained || LoadBig16(data) > kSchema)
        return nullptr;
    try {
        auto defect = std::make_unique<CDefect>(owner);
        CMemReader file(data, size);
        defect->ReadImage(file);
        return defect;
    } catch (...) {
        return nullptr;
    }
}

// The owner is kept in the defect and again in the custom configurations of its entries. All of
// them must change together, or a configuration would still point to the old document.
void CDefect::SetOwnerOfAll(CDBDocBase* doc)
{
    m_owner = doc;
    for (const auto& entry : m_f.entries)
        if (CSystemConfig* config = entry->GetCustomConfig())
            config->SetOwner(doc);
}

void CDefect::MoveToDocument(CDBDocBase* doc)
{
    // The owner has to be set first, because DeriveWorkflow must ask the new document and not the
    // old one.
    SetOwnerOfAll(doc);
    // Of the workflow fields, "assigned to me" is the one that asks the
    // document: its logged-in person.
    if (doc && doc->IsMultiUser() && m_f.events.list.GetCount() > 0)
        DeriveWorkflow();
}

// The copy is made by writing and reading the image, so what the image lacks has to be carried
// over by hand. It keeps the defect's number but gets no record id here. Null means that this
// defect is damaged or its image could not be read back.
std::unique_ptr<CDefect> CDefect::Duplicate() const
{
    std::vector<uint8_t> image;
    if (!SaveToBuffer(image))
        return nullptr;
    auto copy = std::make_unique<CDefect>(m_owner);
    try {
        CMemFile file(std::move(image));
        copy->Read(file);
    } catch (...) {
        return nullptr;
    }
    // The serials of entries and events are not taken from the image. They are matched by index,
    // which relies on the copy holding both in the same order as this defect.
    for (int i = 1; i <= copy->GetReportedByCount(); ++i) {
        if (CReportedBy* mine = GetReportedBy(i))
            copy->GetReportedBy(i)->SetSerial(mine->GetSerial());
    }
    for (uint32_t i = 1; i <= copy->GetEventCount(); ++i) {
        if (const CDefectEvent* mine = GetEvent(i))
            copy->GetEvent(i)->m_serial = mine->m_serial;
    }
    return copy;
}

// Answers true when nothing conflicted. The values are merged in either case, so a false tells the
// caller that choices were made, not that the merge failed.
bool CDefect::MergeFrom(const CDefect& other)
{
    bool conflict = false;
    // The lower id that is not 0 wins. Mine 5 and theirs 3 gives 3, mine 3 and theirs 5 stays 3,
    // and mine 0 and theirs 7 gives 7, each of them a conflict. Theirs 0 changes nothing and is
    // none.
    auto mergeList = [&](uint32_t& mine, uint32_t theirs) {
        if (theirs != 0 && theirs != mine) {
            if (theirs < mine || mine == 0)
                mine = theirs;
            conflict = true;
        }
    };
    mergeList(m_f.type, other.m_f.type);
    mergeList(m_f.priority, other.m_f.priority);
    mergeList(m_f.product, other.m_f.product);
    mergeList(m_f.component, other.m_f.component);
    mergeList(m_f.disposition, other.m_f.disposition);
    mergeList(m_f.severity, other.m_f.severity);

    const std::string& reference = Rare().reference;
    const std::string& otherReference = other.Rare().reference;
    // Filling an empty reference is no conflict. When both are set and differ, this defect keeps
    // its own and the conflict is reported.
    if (reference.empty() && !otherReference.empty())
        SetRareText(&RareFields::reference, otherReference);
    else if (!reference.empty() && !otherReference.empty() && CompareStrings(reference, otherReference) != 0)
        conflict = true;

    // Two unset dates do not conflict.
    if (other.m_f.dateEntered != kDateNotSet &&
        (m_f.dateEntered == kDateNotSet || other.m_f.dateEntered < m_f.dateEntered)) {
        m_f.dateEntered = other.m_f.dateEntered;
        // The earlier date is taken in any case, but the person only when this defect's document
        // knows the id. Otherwise the present one stays.
        if (FindPerson(other.m_f.enteredBy))
            m_f.enteredBy = other.m_f.enteredBy;
        conflict = true;
    }

    if (other.m_f.workaround.GetLength() != 0) {
        m_f.workaround.Append("\r");
        m_f.workaround.AppendText(other.m_f.workaround);
    }
    for (uint32_t i = 1; i <= other.GetEventCount(); ++i) {
        // Cloned because each defect deletes its own events; sharing the pointer would free the
        // event twice.
        if (const CDefectEvent* event = other.GetEvent(i))
            AddEvent(event->Clone());
    }
    // The clones go behind the entries already here: with 2 of its own, the first one added is
    // number 3. That is the firstEntry to give to CopyAttachmentsData, so that the added
    // attachments get stored data of their own.
    for (const auto& entry : other.m_f.entries)
        AddReportedBy(entry->Clone());
    for (uint32_t id : other.Rare().notifyList)
        AddToNotifyList(id);
    // Needed when this defect had no entries before, as its first one then came from the other
    // defect.
    CopyFromFirstReport();
    return !conflict;
}

bool CDefect::FindReporterText(std::string_view pattern) const
{
    for (const auto& entry : m_f.entries) {
        const CLongText& comments = entry->GetComments();
        if (ContainsText(std::string_view(comments.GetText() ? comments.GetText() : "", comments.GetLength()),
                         pattern, false))
            return true;
    }
    return false;
}

// ---- entries ------------------------------------------------------------------

CReportedBy* CDefect::GetReportedBy(int index) const
{
    // Entries are counted from 1. The test for index >= 1 must precede the cast, which would turn
    // a negative index into a huge one. Callers get null for anything out of range.
    return index >= 1 && size_t(index) <= m_f.entries.size() ? m_f.entries[size_t(index) - 1].get() : nullptr;
}

// Takes ownership and ignores null. The mirrored finder fields are not touched, so a caller that
// changes the first entry calls CopyFromFirstReport afterwards.
void CDefect::AddReportedBy(std::unique_ptr<CReportedBy> entry)
{
    if (entry)
        m_f.entries.push_back(std::move(entry));
}

void CDefect::DeleteReportedBy()
{
    m_f.entries.clear();
}

// The entry is the source and these fields are its copies, read for example by GetNumericField and
// GetLastActivityDate. The test configuration is copied only for the standard kind and is 0 for
// the others. Without entries all of them go back to unset.
void CDefect::CopyFromFirstReport()
{
    if (const CReportedBy* first = GetReportedBy(1)) {
        m_f.foundBy = first->GetReporterId();
        m_f.dateFound = first->GetDateFound();
        m_f.versionFound = first->GetVersion();
        m_f.reproducibleLevel = first->GetReproducedId();
        m_f.testConfig = first->GetConfigKind() == kConfigStandard ? first->GetStandardConfigId() : 0;
    } else {
        m_f.foundBy = 0;
        m_f.dateFound = kDateNotSet;
        m_f.versionFound.clear();
        m_f.reproducibleLevel = 0;
        m_f.testConfig = 0;
    }
}

bool CDefect::HasAttachments() const
{
    return std::any_of(m_f.entries.begin(), m_f.entries.end(),
                       [](const auto& entry) { return entry->GetAttachmentCount() > 0; });
}

// ---- persons and list values ----------------------------------------------------

CUser* CDefect::FindPerson(uint32_t id) const
{
    // The id 0 means nobody and is answered without a search. The cast gives null as well if the
    // record found is not a user.
    CDBDocBase* doc = m_owner ? m_owner : CDBDocBase::GetCurrent();
    if (!doc || id == 0)
        return nullptr;
    CDBRecordList* people = doc->GetTable(kKindUser);
    return people ? dynamic_cast<CUser*>(people->FindById(id)) : nullptr;
}

void CDefect::PersonName(uint32_t id, std::string& name) const
{
    name.clear();
    if (CUser* person = FindPerson(id))
        person->GetDisplayName(name);
}

void CDefect::ListValueName(uint32_t kind, uint32_t id, std::string& name) const
{
    name.clear();
    CDBDocBase* doc = m_owner ? m_owner : CDBDocBase::GetCurrent();
    // An id of 0 and an id whose record is gone look the same to the user: both show the "not set"
    // text. PersonName differs here and leaves the name empty.
    CDBRecord* value = doc && id ? doc->FindRecord(kind, id) : nullptr;
    if (value)
        value->GetName(name);
    else
        name = NotSetText();
}

CUser* CDefect::GetFoundByPerson() const
{
    const CReportedBy* first = GetReportedBy(1);
    return first ? first->GetReporter() : nullptr;
}

void CDefect::GetFoundByName(std::string& name) const
{
    name.clear();
    if (CUser* person = GetFoundByPerson())
        person->GetDisplayName(name);
}

uint32_t CDefect::GetFoundById() const
{
    // Goes through the person, not the stored id, so the answer is 0 when the entry's reporter
    // cannot be found.
    CUser* person = GetFoundByPerson();
    return person ? person->GetId() : 0;
}

CUser* CDefect::GetEnteredByUser() const { return FindPerson(m_f.enteredBy); }
void CDefect::GetEnteredByName(std::string& name) const { PersonName(m_f.enteredBy, name); }
CUser* CDefect::GetEstimatedByUser() const { return FindPerson(m_f.estimatedBy); }
void CDefect::GetEstimatedByName(std::string& name) const { PersonName(m_f.estimatedBy, name); }
CUser* CDefect::GetAssignedUser() const { return FindPerson(m_f.assignedTo); }
void CDefect::GetAssignedToName(std::string& name) const { PersonName(m_f.assignedTo, name); }
CUser* CDefect::GetFixedByUser() const { return FindPerson(m_f.fixedBy); }
void CDefect::GetFixedByName(std::string& name) const { PersonName(m_f.fixedBy, name); }
CUser* CDefect::GetVerifiedByUser() const { return FindPerson(m_f.verifiedBy); }
void CDefect::GetVerifiedByName(std::string& name) const { PersonName(m_f.verifiedBy, name); }
CUser* CDefect::GetClosedByUser() const { return FindPerson(m_f.closedBy); }
void CDefect::GetClosedByName(std::string& name) const { PersonName(m_f.closedBy, name); }

void CDefect::GetTypeName(std::string& name) const { ListValueName(kKindType, m_f.type, name); }
void CDefect::GetResolutionName(std::string& name) const { ListValueName(kKindResolution, m_f.resolution, name); }
void CDefect::GetPriorityName(std::string& name) const { ListValueName(kKindPriority, m_f.priority, name); }
void CDefect::GetSeverityName(std::string& name) const { ListValueName(kKindSeverity, m_f.severity, name); }
void CDefect::GetProductName(std::string& name) const { ListValueName(kKindProduct, m_f.product, name); }
void CDefect::GetComponentName(std::string& name) const { ListValueName(kKindComponent, m_f.component, name); }
void CDefect::GetDispositionName(std::string& name) const
{
    ListValueName(kKindDisposition, m_f.disposition, name);
}

void CDefect::GetReproducedName(std::string& name) const
{
    const CReportedBy* first = GetReportedBy(1);
    ListValueName(kKindReproducible, first ? first->GetReproducedId() : 0, name);
}

// ---- other fields ---------------------------------------------------------------

void CDefect::SetSummary(std::string_view text) { m_f.summary = Utf8Cut(text, kSummaryMax); }
// The setters cut to the limits Write uses, so a text looks the same in memory as after saving and
// loading.
void CDefect::SetReference(std::string_view text) { SetRareText(&RareFields::reference, Utf8Cut(text, kReferenceMax)); }
void CDefect::SetVersionFound(std::string_view text) { m_f.versionFound = Utf8Cut(text, kVersionMax); }
void CDefect::SetFixVersion(std::string_view text) { m_f.fixVersion = Utf8Cut(text, kVersionMax); }
void CDefect::SetEstimateVersion(std::string_view text)
{
    SetRareText(&RareFields::estimatedVersion, Utf8Cut(text, kVersionMax));
}

uint32_t CDefect::GetDateFound() const
{
    const CReportedBy* first = GetReportedBy(1);
    return first ? first->GetDateFound() : kDateNotSet;
}

const CSystemConfig* CDefect::GetTestConfig() const
{
    const CReportedBy* first = GetReportedBy(1);
    return first ? first->GetConfiguration() : nullptr;
}

void CDefect::GetTestConfigName(std::string& name) const
{
    name.clear();
    if (const CSystemConfig* config = GetTestConfig())
        config->CopyName(name);
}

bool CDefect::IsOnNotifyList(uint32_t person) const
{
    const std::vector<uint32_t>& notifyList = Rare().notifyList;
    return std::find(notifyList.begin(), notifyList.end(), person) != notifyList.end();
}

// Keeps each person on the list once. MergeFrom relies on this when it adds the other defect's
// list.
void CDefect::AddToNotifyList(uint32_t person)
{
    if (!IsOnNotifyList(person))
        RareToChange().notifyList.push_back(person);
}

uint32_t CDefect::GetLastActivityDate() const
{
    const uint32_t count = GetEventCount();
    if (count == 0)
        return m_f.dateFound;
    // The list is kept in order, so its last event, at index count, is the latest. A defect
    // without events falls back on the mirrored date found.
    const CDefectEvent* last = GetEvent(count);
    return last ? last->m_date : m_f.dateFound;
}

// Gives the plain id for a field code. An unknown code gives 0, which cannot be told from a field
// that is not set.
uint32_t CDefect::GetNumericField(uint16_t field) const
{
    switch (field) {
    case kDefectProduct: return m_f.product;
    case kDefectType: return m_f.type;
    case kDefectPriority: return m_f.priority;
    case kDefectResolution: return m_f.resolution;
    case kDefectFoundBy: return m_f.foundBy;
    case kDefectReproduced: return m_f.reproducibleLevel;
    case kDefectAssignedTo: return m_f.assignedTo;
    case kDefectFixedBy: return m_f.fixedBy;
    case kDefectVerifiedBy: return m_f.verifiedBy;
    case kDefectComponent: return m_f.component;
    case kDefectEnteredBy: return m_f.enteredBy;
    case kDefectEstimatedBy: return m_f.estimatedBy;
    case kDefectSeverity: return m_f.severity;
    case kDefectDisposition: return m_f.disposition;
    default: return 0;
    }
}

// Changes the field alone, neither an event nor a report entry. A value for found by or reproduced
// therefore lasts only until CopyFromFirstReport next runs, and a resolution is not restored from
// the image. Unknown codes are ignored.
void CDefect::SetNumericField(uint16_t field, uint32_t value)
{
    switch (field) {
    case kDefectProduct: m_f.product = value; break;
    case kDefectType: m_f.type = value; break;
    case kDefectPriority: m_f.priority = value; break;
    case kDefectResolution: m_f.resolution = value; break;
    case kDefectFoundBy: m_f.foundBy = value; break;
    case kDefectReproduced: m_f.reproducibleLevel = value; break;
    case kDefectAssignedTo: m_f.assignedTo = value; break;
    case kDefectFixedBy: m_f.fixedBy = value; break;
    case kDefectVerifiedBy: m_f.verifiedBy = value; break;
    case kDefectComponent: m_f.component = value; break;
    case kDefectEnteredBy: m_f.enteredBy = value; break;
    case kDefectEstimatedBy: m_f.estimatedBy = value; break;
    case kDefectSeverity: m_f.severity = value; break;
    case kDefectDisposition: m_f.disposition = value; break;
    default: break;
    }
}

// ---- editor windows -------------------------------------------------------------

namespace {

void OpenDefectEditor(CDefect& defect, CDBDocBase* owner, uint16_t mode)
{
    // Without an owner or a current document nothing opens. The browse list holds just this
    // defect, and the 1 starts at its first place.
    if (CDBDocBase* doc = owner ? owner : CDBDocBase::GetCurrent())
        EditorService().OpenEditor(EditorKind::Defect, *doc, mode, BrowseList({&defect}), 1);
}

}  // namespace

void CDefect::OpenEditWindow() { OpenDefectEditor(*this, m_owner, kEditorModeEdit); }
void CDefect::OpenViewWindow() { OpenDefectEditor(*this, m_owner, kEditorModeView); }
