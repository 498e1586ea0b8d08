// The application's windows with File > New answered: the project at
// newPath, single-user, without the instructions box.
#pragma once

#include "ui/shell/AppWindows.h"

#include <string>

class CNewProjectWindows : public CQtAppWindows {
public:
    using CQtAppWindows::CQtAppWindows;
    bool AskNewProjectFile(std::string& path, int& accessMode) override
    {
        path = newPath;
        accessMode = 0;
        return true;
    }
    void ShowNewProjectInstructions() override {}
    std::string newPath;
};
