#include "ui/reports/LimitedCopies.h"

#include "model/User.h"

#include "app/DBDoc.h"
#include "platform/UserInterface.h"
#include "ui/framework/BaseChildFrame.h"

#include <QTimer>

bool CopyStillAllowed(CDBDoc* doc, uint32_t generation, CBaseChildFrame& frame)
{
    if (!doc || !doc->LimitsChangedSince(generation))
        return true;
    // The change was followed just now, which closed the window already.
    CloseCopyForLimits(frame, *doc);
    return false;
}

void CloseCopyForLimits(CBaseChildFrame& frame, CDBDoc& doc)
{
    if (frame.IsBeingDestroyed())
        return;
    frame.CloseFrame();
    // A deleted login's own box says why, for every window.
    const CUser* user = doc.GetCurrentUser();
    if (!doc.FirstToTellOfClosedCopies() || (user && user->IsDeleted()))
        return;
    // Once the closing is over, for all the windows it closed.
    QTimer::singleShot(0, [] {
        UI().MessageBox("Your user group's limits changed, so the report previews and text windows made before "
                        "were closed: they may hold records you can no longer see. Nothing more was saved or "
                        "printed from them.",
                        MsgIcon::exclamation, MsgButtons::ok);
    });
}
