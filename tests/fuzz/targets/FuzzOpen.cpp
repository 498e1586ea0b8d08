// The whole open of a project, as the program opens a file chosen by the
// user: security and project information, the upgrade, the login, every
// table, the counters; then one refresh and the close.
#include "tests/fuzz/targets/FuzzTargets.h"

#include "app/DBDoc.h"
#include "tests/fuzz/targets/FuzzEnvironment.h"

int FuzzOpen(const uint8_t* data, size_t size)
{
    const std::string path = WriteFuzzFile(data, size);
    CDBDoc doc;
    if (doc.OpenProject(path, "admin", "")) {
        try {
            doc.OnRefresh();
        } catch (uint32_t) {
            // Reported on the status bar by the timer's caller.
        }
        doc.CloseProject();
    }
    return 0;
}
