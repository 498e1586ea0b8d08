/*
 * Holds the project's report definitions and creates each from its stored image with the builder
 * registered for its type. CreateRecordFromData reads the type, takes the builder from the table
 * in Builders and turns a failure into a null record, so one bad image does not stop the others
 * from loading. The field functions describe five columns, numbered from 1, and CompareField
 * orders records by them.
 */
#include "reports/ReportTable.h"

#include <array>
#include <cstdio>
#include <new>

#include "foundation/ByteOrder.h"
#include "foundation/Compare.h"
#include "foundation/WarningBox.h"
#include "model/DocBase.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "reports/DetailReport.h"
#include "reports/DistributionReport.h"
#include "reports/ListReportDefinition.h"
#include "reports/TrendReport.h"
#include "store/RecordLoadContext.h"

namespace {

const char* const kColumnNames[] = {"Name", "Title", "Type", "Owner", "Access"};
constexpr uint16_t kColumnCount = 5;
constexpr uint16_t kColumnLeftText = 0x81;

template <class R>
CReport* Make(CDBDocBase* owner)
{
    return new R(owner);
}

template <class R>
CReport* FromImage(const uint8_t* data, uint32_t size, CDBDocBase* owner)
{
    return new R(data, size, owner);
}

// Created on first use, so a builder can be installed or asked for even during static
// initialization. Slot 0 stays empty because types count from 1, which lets the type serve as the
// index.
std::array<ReportKindBuilders, 5>& Builders()
{
    static std::array<ReportKindBuilders, 5> builders = [] {
        std::array<ReportKindBuilders, 5> b{};
        b[kReportDetail] = {&Make<CDetailReport>, &FromImage<CDetailReport>};
        b[kReportList] = {&Make<CListReport>, &FromImage<CListReport>};
        b[kReportDistribution] = {&Make<CDistributionReport>, &FromImage<CDistributionReport>};
        b[kReportTrend] = {&Make<CTrendReport>, &FromImage<CTrendReport>};
        return b;
    }();
    return builders;
}

}  // namespace

void SetReportKindBuilders(uint16_t type, const ReportKindBuilders& builders)
{
    if (type >= 1 && type <= 4)
        Builders()[type] = builders;
}

ReportKindBuilders GetReportKindBuilders(uint16_t type)
{
    // Hands out a copy; an unknown type gets null members, which callers test before calling.
    return type >= 1 && type <= 4 ? Builders()[type] : ReportKindBuilders{};
}

CReport* NewReportOfType(uint16_t type, CDBDocBase* owner)
{
    const ReportKindBuilders b = GetReportKindBuilders(type);
    return b.make ? b.make(owner) : nullptr;
}

CReportTable::CReportTable(CDBDocBase* owner) : CDBRecordList(kKindReport, owner)
{
    m_primaryField = CReport::kColumnName;
}

CReportTable::~CReportTable() = default;

int CReportTable::CompareItems(void* a, void* b)
{
    return CompareWithFallback(static_cast<CDBRecord*>(a), static_cast<CDBRecord*>(b), CReport::kColumnName);
}

CDBRecord* CReportTable::CreateRecordFromData(const uint8_t* data, uint32_t size)
{
    // The type takes the first two bytes, so a shorter image cannot even name its builder.
    if (!data || size < 2)
        return nullptr;
    // The high byte comes first: an image starting 00 03 is of type 3. The builder is given the
    // whole image, type included.
    const ReportKindBuilders b = GetReportKindBuilders(LoadBig16(data));
    if (!b.fromImage)
        return nullptr;
    try {
        return b.fromImage(data, size, m_owner);
    } catch (const std::bad_alloc&) {
        // Running out of memory is caught apart from the rest, so no message claims that the image
        // is unreadable.
        return nullptr;
    } catch (...) {
        char text[160];
        // The record is never built, so its number has to come from the load context; snprintf
        // keeps the text within the buffer.
        std::snprintf(text, sizeof text, "Report #%u could not be read and was left out.", GetRecordLoadContext().id);
        WarningBox(text);
        return nullptr;
    }
}

bool CReportTable::GetFieldName(uint16_t field, std::string& name)
{
    if (field < 1 || field > kColumnCount) {
        name.clear();
        return false;
    }
    // Fields count from 1 and the array from 0: field 3 is "Type", at index 2.
    name = kColumnNames[field - 1];
    return true;
}

uint16_t CReportTable::GetFieldCount()
{
    return kColumnCount;
}

void CReportTable::GetFieldInfo(uint16_t field, FieldDescriptor& descriptor)
{
    // Cleared before the range check, so an unknown field leaves an empty descriptor and not the
    // caller's old values.
    descriptor = FieldDescriptor{};
    if (field < 1 || field > kColumnCount)
        return;
    descriptor.name = kColumnNames[field - 1];
    descriptor.flags = kColumnLeftText;
    descriptor.field = field;
}

int CReportTable::CompareField(uint16_t field, CDBRecord* a, CDBRecord* b)
{
    auto* x = dynamic_cast<CReport*>(a);
    auto* y = dynamic_cast<CReport*>(b);
    // A record that is not a report compares as equal instead of being dereferenced.
    if (!x || !y)
        return 0;
    switch (field) {
    case CReport::kColumnName: return CompareStrings(x->GetName(), y->GetName());
    case CReport::kColumnTitle: return CompareStrings(x->GetTitle(), y->GetTitle());
    // Orders by the type's number, not by a displayed name; access below works the same way.
    case CReport::kColumnType: return CompareInts(x->GetType(), y->GetType());
    case CReport::kColumnOwner: {
        CDBRecordList* people = m_owner ? m_owner->GetTable(kKindUser) : nullptr;
        // Owners are stored as ids and sorted by the person's name. Id 0, an id without a person
        // or a missing table gives null, which is what CompareUserNames then receives.
        auto find = [people](uint32_t id) {
            return people && id ? dynamic_cast<const CUser*>(people->FindById(id)) : nullptr;
        };
        return CompareUserNames(find(x->GetOwnerId()), find(y->GetOwnerId()));
    }
    case CReport::kColumnAccess: return CompareInts(x->GetSharing(), y->GetSharing());
    default: return 0;
    }
}

void CReportTable::OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index)
{
    if (!m_owner) {
        return;
    }
    // The browse list is moved on, so it must not be used here afterwards. Without an owner the
    // function returns earlier and the list is freed with the parameter.
    EditorService().OpenEditor(EditorKind::Report, *m_owner, mode, std::move(browse), index);
}
