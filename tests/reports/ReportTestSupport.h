// A scripted printer and small records for the report tests.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RecordingUserInterface.h"
#include "platform/DrawContext.h"
#include "platform/File.h"
#include "platform/PrintService.h"
#include "platform/UserInterface.h"
#include "store/DBRecord.h"
#include "tests/support/ServiceGuard.h"

// A recording print target that hands its calls over when the print job
// lets it go.
class CKeptRecording : public CRecordingDrawContext {
public:
    explicit CKeptRecording(std::vector<Call>& out) : m_out(out) {}
    ~CKeptRecording() override { m_out = calls; }

private:
    std::vector<Call>& m_out;
};

// The application's printer as a script: its page, and what the print
// dialog answers (a recording target by default).
class CScriptedPrintService : public IPrintService {
public:
    bool GetPrinterPage(CPrinterPage& page) override
    {
        ++pageQueries;
        if (!hasPrinter)
            return false;
        page = printer;
        return true;
    }
    std::unique_ptr<IDrawContext> NewLayoutContext(const CPrinterPage& page) override
    {
        layoutPages.push_back(page);
        if (makeLayout)
            return makeLayout(page);
        return std::make_unique<CRecordingDrawContext>();
    }
    CPrintChoice RunPrintDialog(int pageCount) override
    {
        dialogPageCounts.push_back(pageCount);
        CPrintChoice choice;
        if (cancel)
            return choice;
        if (makeTarget) {
            choice.target = makeTarget();
        } else {
            auto target = std::make_unique<CRecordingDrawContext>();
            target->failPageAfter = failPageAfter;
            lastTarget = target.get();
            choice.target = std::move(target);
        }
        choice.page = chosenPage.widthPx ? chosenPage : printer;
        choice.from = from;
        choice.to = to;
        return choice;
    }
    bool RunPageSetup() override
    {
        ++pageSetups;
        return true;
    }

    bool hasPrinter = true;
    // 8.5 x 11 in at 600 dpi, less a quarter inch of unprintable edge.
    CPrinterPage printer{4800, 6300, 600, 600};
    CPrinterPage chosenPage{};
    bool cancel = false;
    int from = 0, to = 0;
    int failPageAfter = -1;
    std::function<std::unique_ptr<IDrawContext>()> makeTarget;
    // What pages are laid out on before the dialog (a recording context by default).
    std::function<std::unique_ptr<IDrawContext>(const CPrinterPage&)> makeLayout;
    std::vector<CPrinterPage> layoutPages;
    CRecordingDrawContext* lastTarget = nullptr;  // valid while printing only
    std::vector<int> dialogPageCounts;
    int pageQueries = 0;
    int pageSetups = 0;
};

// A record with fixed field texts and a detail block of its own.
class CTextRecord : public CDBRecord {
public:
    explicit CTextRecord(std::map<uint16_t, std::string> fields) : CDBRecord(nullptr), m_fields(std::move(fields)) {}
    bool GetFieldText(uint16_t field, std::string& text, CLongText*) const override
    {
        auto it = m_fields.find(field);
        if (it == m_fields.end())
            return false;
        text = it->second;
        return true;
    }
    void WriteDetailText(CFile& file) const override
    {
        const std::string line = "Record " + m_fields.at(1) + "\r\n";
        file.Write(line.data(), uint32_t(line.size()));
    }

private:
    std::map<uint16_t, std::string> m_fields;
};

// Installs the scripted printer, a recording user interface and a clock
// standing at 2026-03-04.
class ReportEnv {
public:
    ReportEnv()
    {
        guards.Install(SetPrintService, &printer);
        guards.Install(SetUserInterface, &ui);
        clock.SetLocal({2026, 3, 4, 9, 30, 0, 3});
        guards.Install(SetClock, &clock);
    }
    ~ReportEnv()
    {
    }
    CScriptedPrintService printer;
    CRecordingUserInterface ui;
    CManualClock clock;
    CServiceGuards guards;  // last: ends before the doubles
};

inline std::vector<std::string> TextsOf(const CRecordingDrawContext& dc)
{
    std::vector<std::string> texts;
    for (const auto& call : dc.calls)
        if (call.op == "text")
            texts.push_back(call.text);
    return texts;
}
