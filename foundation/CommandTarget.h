// Commands and their update rules: targets answer by command id; a router
// offers each command to its targets in order. Plain C++ (header only) so
// the document and the application object, which have no window, can be
// command targets too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What an update handler says about one command.
class CCmdUI {
public:
    explicit CCmdUI(uint32_t id) : m_id(id) {}

    uint32_t GetID() const { return m_id; }
    void Enable(bool on = true) { m_enabled = on; m_enableSet = true; }
    void SetCheck(int check = 1) { m_check = check; }  // 0 none, 1 checked
    void SetText(std::string text) { m_text = std::move(text); }

    bool IsEnabled() const { return m_enabled; }
    bool EnableWasSet() const { return m_enableSet; }
    int GetCheck() const { return m_check; }
    const std::optional<std::string>& GetText() const { return m_text; }

private:
    uint32_t m_id;
    bool m_enabled = false;
    bool m_enableSet = false;
    int m_check = 0;
    std::optional<std::string> m_text;
};

class ICommandTarget {
public:
    virtual ~ICommandTarget() = default;
    // Runs the command when this target handles it; true ends the routing.
    virtual bool OnCommand(uint32_t id) { return false; }
    // Runs the update handler when this target has one; true ends the routing.
    virtual bool OnUpdateCommand(CCmdUI& cmdUI) { return false; }
    // Whether this target has a handler for the command. A command that no
    // update handler speaks for is enabled exactly when some target has one.
    virtual bool HasCommand(uint32_t id) { return false; }
};

// The application: offers each command to the open document (if any)
// before its own handlers.
class IApplicationCommands : public ICommandTarget {
public:
    virtual ICommandTarget* CommandDocument() = 0;  // null while no project is open
    // Before a command runs: what its rule reads is brought up to date with
    // the file (another instance's change stored just before), so that the
    // rule is asked again as it is at the act.
    virtual void CatchUpForCommand() {}
    // A command whose rule the catch-up turned off; asked: the permissions
    // its rule asked before (foundation/AskedPermissions.h). Names the one
    // now denied.
    virtual void TellCommandRefused(const std::vector<uint32_t>& asked) {}
};

// A target's table: command id (or a range) -> handler and update handler
// members. Build it once per class, e.g. in a function-local static. A
// handled command without an update handler of its own takes the table's
// default one, when the table names one.
template <class T>
class CCommandMap {
public:
    using Handler = void (T::*)();
    using RangeHandler = void (T::*)(uint32_t);
    using Update = void (T::*)(CCmdUI&);

    CCommandMap& On(uint32_t id, Handler handler, Update update = nullptr)
    {
        m_entries.push_back({id, id, handler, nullptr, update});
        return *this;
    }
    CCommandMap& OnUpdate(uint32_t id, Update update)
    {
        m_entries.push_back({id, id, nullptr, nullptr, update});
        return *this;
    }
    CCommandMap& OnRange(uint32_t first, uint32_t last, RangeHandler handler, Update update = nullptr)
    {
        m_entries.push_back({first, last, nullptr, handler, update});
        return *this;
    }
    CCommandMap& UpdateByDefault(Update update)
    {
        m_defaultUpdate = update;
        return *this;
    }

    bool Command(T& target, uint32_t id) const
    {
        for (const Entry& e : m_entries) {
            if (id < e.first || id > e.last)
                continue;
            if (e.handler) {
                (target.*e.handler)();
                return true;
            }
            if (e.rangeHandler) {
                (target.*e.rangeHandler)(id);
                return true;
            }
        }
        return false;
    }
    bool UpdateCommand(T& target, CCmdUI& cmdUI) const
    {
        for (const Entry& e : m_entries) {
            if (cmdUI.GetID() >= e.first && cmdUI.GetID() <= e.last && e.update) {
                (target.*e.update)(cmdUI);
                return true;
            }
        }
        if (m_defaultUpdate && Has(cmdUI.GetID())) {
            (target.*m_defaultUpdate)(cmdUI);
            return true;
        }
        return false;
    }
    bool Has(uint32_t id) const
    {
        for (const Entry& e : m_entries)
            if (id >= e.first && id <= e.last && (e.handler || e.rangeHandler))
                return true;
        return false;
    }

private:
    struct Entry {
        uint32_t first;
        uint32_t last;
        Handler handler;
        RangeHandler rangeHandler;
        Update update;
    };
    std::vector<Entry> m_entries;
    Update m_defaultUpdate = nullptr;
};

// Implements ICommandTarget over T's table `static const CCommandMap<T>&
// CommandMap()`, then falls back to Base (chains a derived map to its base's).
template <class T, class Base = ICommandTarget>
class TCommandTarget : public Base {
public:
    using Base::Base;
    bool OnCommand(uint32_t id) override
    {
        return T::CommandMap().Command(static_cast<T&>(*this), id) || Base::OnCommand(id);
    }
    bool OnUpdateCommand(CCmdUI& cmdUI) override
    {
        return T::CommandMap().UpdateCommand(static_cast<T&>(*this), cmdUI) || Base::OnUpdateCommand(cmdUI);
    }
    bool HasCommand(uint32_t id) override { return T::CommandMap().Has(id) || Base::HasCommand(id); }
};
