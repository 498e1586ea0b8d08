// The program's own Qt interface, offscreen, for the rows timed beside the
// quiet road: its status boxes show and pump events as in the program.
#pragma once

#include "platform/UserInterface.h"
#include "platform/qt/QtUserInterface.h"

#include <QApplication>

#include <memory>
#include <string>

// Message boxes take their default answer: a box waits for its reader,
// which is not the work timed.
class CBenchQtInterface : public CQtUserInterface {
public:
    int MessageBox(const std::string&, MsgIcon, MsgButtons buttons, int defaultAnswer = 0) override
    {
        return DefaultAnswer(buttons, defaultAnswer);
    }
};

// The sink of one timed side, the one before put back after it.
class CBenchSink {
public:
    explicit CBenchSink(IUserInterface* sink) { SetUserInterface(sink); }
    ~CBenchSink() { SetUserInterface(m_was); }
    CBenchSink(const CBenchSink&) = delete;
    CBenchSink& operator=(const CBenchSink&) = delete;

private:
    IUserInterface* m_was = &UI();
};

// A QApplication (offscreen unless QT_QPA_PLATFORM says otherwise) and the
// interface on it, for the whole run.
class CBenchQt {
public:
    explicit CBenchQt(const char* name) : m_name(name)
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_argv[0] = m_name.data();
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
        m_ui = std::make_unique<CBenchQtInterface>();
    }
    ~CBenchQt()
    {
        m_ui.reset();
        m_application.reset();
    }
    CBenchQt(const CBenchQt&) = delete;
    CBenchQt& operator=(const CBenchQt&) = delete;

    CQtUserInterface* UI() { return m_ui.get(); }

private:
    std::string m_name;
    int m_argc = 1;
    char* m_argv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> m_application;
    std::unique_ptr<CBenchQtInterface> m_ui;
};
