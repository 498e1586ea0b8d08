/*
 * Checks which update rule a command map applies to a command. A small target registers a default
 * rule, a command with its own rule, one without, and a range; the test sends ids through
 * OnUpdateCommand and reads back the text each rule leaves behind.
 */
#include "foundation/CommandTarget.h"

#include <gtest/gtest.h>

namespace {

// A table with a default update rule: one command has its own rule, one
// takes the default, one id is not in the table at all.
class CDefaultRuled : public TCommandTarget<CDefaultRuled> {
public:
    static const CCommandMap<CDefaultRuled>& CommandMap()
    {
        // Built on the first call and shared by all targets of the class from then on.
        static const CCommandMap<CDefaultRuled> map = CCommandMap<CDefaultRuled>()
                                                          .UpdateByDefault(&CDefaultRuled::ByDefault)
                                                          .On(1, &CDefaultRuled::Run, &CDefaultRuled::Own)
                                                          .On(2, &CDefaultRuled::Run)
                                                          .OnRange(10, 12, &CDefaultRuled::RunRange);
        return map;
    }
    void Run() {}
    void RunRange(uint32_t) {}
    void Own(CCmdUI& ui) { ui.SetText("own"); ui.Enable(true); }
    void ByDefault(CCmdUI& ui) { ui.SetText("default"); ui.Enable(false); }
};

}  // namespace

TEST(CommandMap, DefaultUpdateSpeaksOnlyForHandledCommandsWithoutTheirOwn)
{
    CDefaultRuled target;
    struct Case {
        uint32_t id;
        bool routed;
        const char* text;
    };
    // Id 11 lies inside the range 10 to 12 and so takes the default. Id 3 is not handled: it must
    // come back unrouted and with no text, so the default rule may not touch it.
    for (const Case& c : {Case{1, true, "own"}, Case{2, true, "default"}, Case{11, true, "default"},
                          Case{3, false, nullptr}}) {
        SCOPED_TRACE(c.id);
        CCmdUI ui(c.id);
        EXPECT_EQ(target.OnUpdateCommand(ui), c.routed);
        if (c.text)
            EXPECT_EQ(ui.GetText().value_or(""), c.text);
        else
            EXPECT_FALSE(ui.GetText().has_value());
    }
}
