// A fresh project file for tests that need real tables on disk.
#pragma once

#include "platform/Clock.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

// Creates the file at path with an empty table of each kind, then closes it.
inline ::testing::AssertionResult CreateProjectFile(const std::string& path, std::initializer_list<uint32_t> kinds)
{
    CDBEngine creator;
    if (const uint32_t s = creator.Create(path, 1))
        return ::testing::AssertionFailure() << "creating " << path << ": " << s;
    for (uint32_t kind : kinds) {
        if (const uint32_t s = creator.AddTable(kind))
            return ::testing::AssertionFailure() << "adding table " << kind << ": " << s;
    }
    creator.Close();
    return ::testing::AssertionSuccess();
}

// A project file in a scratch folder, open in engine, with a manual clock
// and a recording user interface in place until it goes.
class CScratchProject {
public:
    CScratchProject()
    {
    }
    ~CScratchProject()
    {
        engine.Close();
    }
    CScratchProject(const CScratchProject&) = delete;
    CScratchProject& operator=(const CScratchProject&) = delete;

    ::testing::AssertionResult Open(std::initializer_list<uint32_t> kinds)
    {
        if (auto made = CreateProjectFile(path, kinds); !made)
            return made;
        if (const uint32_t s = engine.Open(path))
            return ::testing::AssertionFailure() << "opening " << path << ": " << s;
        return ::testing::AssertionSuccess();
    }

    CTempDir dir;
    CManualClock clock;
    CRecordingUserInterface ui;
    const std::string path = dir.File("project.ovr");
    CDBEngine engine;
    CServiceGuard<IClock> clockGuard{SetClock, &clock};
    CServiceGuard<IUserInterface> uiGuard{SetUserInterface, &ui};
};
