// What the records ask of the windows and report pages above them. Each
// service has a do-nothing default so the model runs and tests alone; the
// windows and report layers install theirs at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ItemArray.h"
#include "store/DBRecord.h"

class CDBDocBase;
class CDefect;
class CDefectEvent;
class CItemArray;
class CLongText;

// Report page being laid out, in twips. The renderers append the page's
// items to its item list through it and never see the item classes.
class CPageContext {
public:
    static constexpr int32_t kAfterPrevious = -1;  // x right after the line's previous text
    static constexpr uint16_t kStyleValue = 0;
    static constexpr uint16_t kStyleLabel = 1;     // bold report font
    static constexpr uint16_t kStyleNote = 2;
    static constexpr uint16_t kStyleHeading = 3;

    virtual ~CPageContext() = default;

    // Ascent + descent + internal leading of the current font.
    virtual uint16_t GetLineHeight() const { return 0; }
    // Measured in the font of the style the text will be drawn in.
    virtual int32_t GetTextWidth(const std::string& text, uint16_t style = kStyleValue) const { return 0; }

    // The page keeps its own copy of the text (at most 255 characters).
    virtual void AddTextItem(CItemArray& items, const std::string& text, uint16_t style, int32_t x,
                             int32_t y, uint16_t height) {}
    // The page refers to the text, which must outlive the page.
    virtual void AddTextBlockItem(CItemArray& items, const CLongText& text, bool wrap,
                                  uint16_t style, int32_t x, int32_t y, uint16_t height) {}
    // The page takes the text over.
    virtual void AddOwnedTextBlockItem(CItemArray& items, std::unique_ptr<CLongText> text,
                                       bool wrap, uint16_t style, int32_t x, int32_t y,
                                       uint16_t height) {}
    virtual void AddRuleItem(CItemArray& items, uint16_t count, int32_t y, uint16_t height) {}
    // The line of the item added last goes to the page of the line after
    // it (an event's heading with its notes).
    virtual void KeepWithNext(CItemArray& items) {}
};

// A stored defect filter: the records of the filter table derive from it,
// so group and mail filters can be asked without the filter code.
class CFilterBase : public CDBRecord {
public:
    using CDBRecord::CDBRecord;
    // 1 when the defect passes every enabled restriction; userId stands in
    // for "the current user" in person restrictions.
    virtual uint32_t Matches(const CDefect& defect, uint32_t userId) const = 0;
    // Turns relative date periods into today's bounds; once before each
    // run of Matches, never per defect.
    virtual void PrepareForUse() const {}

    // Passes no defect: what a group's filter that is missing stands for.
    static const CFilterBase& MatchesNothing();
};

enum class EditorKind : uint16_t { Defect, User, Customer, UserGroup, TestConfig, Task, Filter, Report };

constexpr uint16_t kEditorModeEdit = 1;
constexpr uint16_t kEditorModeView = 2;

class IEditorService {
public:
    virtual ~IEditorService() = default;
    // The one way to open an editor: the kind's editor window on browse
    // at the 1-based index; a task editor edits reminders. The browse list
    // becomes the editor's (none: a new record). A new report (add mode, no
    // browse list) is of the type the index names (1-4).
    virtual void OpenEditor(EditorKind kind, CDBDocBase& doc, uint16_t mode, std::unique_ptr<CItemArray> browse,
                            uint32_t index);  // default: opens nothing
    // Whether OpenEditor can open the kind's editor (the windows that offer
    // View, Edit and Add ask first).
    virtual bool HasEditor(EditorKind kind) { return false; }
};

constexpr int kEventDialogOK = 1;
constexpr int kEventDialogCancel = 2;
constexpr int kEventDialogSaveAndAssign = 3;
constexpr int kEventDialogSaveAndRelease = 1103;

class IEventDialogService {
public:
    virtual ~IEventDialogService() = default;
    // Runs the modal dialog of the event's kind. In edit mode the event's
    // fields are rewritten exactly when the answer is OK, 3 or 1103.
    virtual int RunEventDialog(CDBDocBase& doc, uint16_t mode, CDefectEvent& event)
    {
        return kEventDialogCancel;
    }
};

IEditorService& EditorService();
void SetEditorService(IEditorService* service);  // nullptr restores the default
// A browse list of the records, in their order, for OpenEditor.
std::unique_ptr<CItemArray> BrowseList(const std::vector<CDBRecord*>& records);
IEventDialogService& EventDialogService();
void SetEventDialogService(IEventDialogService* service);  // nullptr restores the default
