// Windows holding a copy of records made under the user's limits (report
// previews, text windows): the copy is neither saved nor printed once the
// limits changed, and the window closes.
#pragma once

#include <cstdint>

class CBaseChildFrame;
class CDBDoc;

// generation: CDBDoc::LimitsGeneration when the copy was made. True while
// the limits hold; else the window is closed, the user told, and false.
bool CopyStillAllowed(CDBDoc* doc, uint32_t generation, CBaseChildFrame& frame);
// Closes the window because the limits changed; one word for every window
// closed by the same change.
void CloseCopyForLimits(CBaseChildFrame& frame, CDBDoc& doc);
