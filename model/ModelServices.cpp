#include "model/ModelServices.h"

#include "foundation/ItemArray.h"

#include <new>

void IEditorService::OpenEditor(EditorKind, CDBDocBase&, uint16_t, std::unique_ptr<CItemArray>, uint32_t) {}

namespace {

class CNoDefectsFilter : public CFilterBase {
public:
    CNoDefectsFilter() : CFilterBase(nullptr) {}
    uint32_t Matches(const CDefect&, uint32_t) const override { return 0; }
};

}  // namespace

void CFilterBase::MatchMany(const CDefect* const* defects, size_t count, uint32_t userId, uint8_t* passes) const
{
    // Only an answer of exactly 1 passes. The caller provides count bytes in passes and has run
    // PrepareForUse.
    for (size_t i = 0; i < count; ++i)
        passes[i] = Matches(*defects[i], userId) == 1 ? 1 : 0;
}

const CFilterBase& CFilterBase::MatchesNothing()
{
    static const CNoDefectsFilter filter;
    return filter;
}

namespace {
IEditorService g_defaultEditors;
IEventDialogService g_defaultEventDialogs;
IEditorService* g_editors = nullptr;
IEventDialogService* g_eventDialogs = nullptr;
}  // namespace

IEditorService& EditorService()
{
    return g_editors ? *g_editors : g_defaultEditors;
}

void SetEditorService(IEditorService* service)
{
    // The pointer is borrowed, so the service must stay alive until another one or nullptr is
    // installed.
    g_editors = service;
}

std::unique_ptr<CItemArray> BrowseList(const std::vector<CDBRecord*>& records)
{
    // The list carries pointers, not copies of the records, so the records must outlive its use.
    auto browse = std::make_unique<CItemArray>(sizeof(void*), 0);
    for (CDBRecord* record : records) {
        void* item = record;
        browse->InsertItemsAt(1, kLastPosition, &item, 0);
    }
    return browse;
}

IEventDialogService& EventDialogService()
{
    return g_eventDialogs ? *g_eventDialogs : g_defaultEventDialogs;
}

void SetEventDialogService(IEventDialogService* service)
{
    g_eventDialogs = service;
}
