// The application's windows with File > New answered: the project at
// newPath, single-user, without the instructions box or the offer of a
// first person (unless asked for); and the fixture that
// opens such a project offscreen behind a shown main frame.
#pragma once

#include "app/DBDoc.h"
#include "app/OrvantileApp.h"
#include "platform/FileDialogs.h"
#include "platform/SettingsStore.h"
#include "platform/UserInterface.h"
#include "resources/CommandIds.h"
#include "tests/support/MemoryStores.h"
#include "tests/support/RecordingFileDialogs.h"
#include "tests/support/RecordingServices.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempDir.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/framework/MainFrame.h"
#include "ui/shell/AppWindows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class CNewProjectWindows : public CQtAppWindows {
public:
    using CQtAppWindows::CQtAppWindows;
    bool AskNewProjectFile(std::string& path, int& accessMode) override
    {
        path = newPath;
        accessMode = newAccessMode;
        return true;
    }
    void ShowNewProjectInstructions() override {}
    bool OfferFirstPerson() override { return offerFirstPerson && CQtAppWindows::OfferFirstPerson(); }
    std::string newPath;
    bool offerFirstPerson = false;  // the welcome's question, asked of the recording sink
    int newAccessMode = 0;  // 1: shared by several users
};

// A fixture installs its own services (through guards), then calls
// InstallServices() and OpenNewProject() (under ASSERT_NO_FATAL_FAILURE);
// its TearDown calls CloseNewProject().
class NewProjectWindowTest : public ::testing::Test {
protected:
    void InstallServices()
    {
        EnsureApplication();
        guards.Install(SetSettingsStore, &settings);
        guards.Install(SetUserInterface, &ui);
        guards.Install(SetFileDialogs, &files);
        guards.Install(SetDocumentDialogs, &dialogs);
    }
    // The windows are made before the frame is shown, so setUp can hook them.
    template <class Hook>
    void OpenNewProject(const std::string& fileName, int width, int height, Hook&& setUp)
    {
        app = std::make_unique<COrvantileApp>();
        app->InitShared();
        frame = std::make_unique<CMainFrame>();
        windows = new CNewProjectWindows(*app, *frame);
        setUp(*windows);
        frame->resize(width, height);
        frame->show();
        windows->newPath = dir.Path() + "/" + fileName;
        ASSERT_TRUE(frame->Commands().Execute(ID_FILE_NEW));
        doc = app->GetDocument();
        ASSERT_NE(doc, nullptr);
    }
    void OpenNewProject(const std::string& fileName)
    {
        OpenNewProject(fileName, 1000, 700, [](CNewProjectWindows&) {});
    }
    void CloseNewProject()
    {
        app->CloseProject();
        delete windows;
        frame.reset();
        app.reset();
        guards.Restore(SetDocumentDialogs);
        guards.Restore(SetFileDialogs);
        guards.Restore(SetUserInterface);
        guards.Restore(SetSettingsStore);
    }

    CMemorySettingsStore settings;
    CRecordingUserInterface ui;
    CRecordingFileDialogs files;
    CScriptedDocumentDialogs dialogs;
    CTempDir dir;
    std::unique_ptr<COrvantileApp> app;
    std::unique_ptr<CMainFrame> frame;
    CNewProjectWindows* windows = nullptr;
    CDBDoc* doc = nullptr;
    // Last: ends before the doubles. A derived fixture installs its own
    // services here too.
    CServiceGuards guards;
};
