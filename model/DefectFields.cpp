/*
 * Resolves the four-character codes of mail and report templates to defect field ids, through one
 * constant table. A caller can walk the table by position or look up a single code; both read the
 * same rows, so they agree on what a code means. Nothing here changes at run time, and no call has
 * to come before another.
 */
#include "model/DefectFields.h"

#include "model/Defect.h"

#include <iterator>

namespace {

// Row order is the position order that GetTemplateVariable hands out, so a row put in the middle
// shifts the later ones. A code must appear once, as the search takes its first match. Five fields
// have no code: company, found-by group, attachments, date commented and comment by.
const TemplateVariable kTemplateVariables[] = {
    {FourCC("DNUM"), kDefectNumber},
    {FourCC("SUMM"), kDefectSummary},
    {FourCC("TYPE"), kDefectType},
    {FourCC("SEVR"), kDefectSeverity},
    {FourCC("PRIO"), kDefectPriority},
    {FourCC("PROD"), kDefectProduct},
    {FourCC("STAT"), kDefectStatus},
    {FourCC("RESO"), kDefectResolution},
    {FourCC("FNDD"), kDefectDateFound},
    {FourCC("FNDB"), kDefectFoundBy},
    {FourCC("FIXV"), kDefectVersionFixed},
    {FourCC("DUPL"), kDefectDuplicate},
    {FourCC("REPR"), kDefectReproduced},
    {FourCC("FNDV"), kDefectVersionFound},
    {FourCC("TCFG"), kDefectTestConfig},
    {FourCC("ASSD"), kDefectDateAssigned},
    {FourCC("ASST"), kDefectAssignedTo},
    {FourCC("FIXD"), kDefectDateFixed},
    {FourCC("FIXB"), kDefectFixedBy},
    {FourCC("FIXT"), kDefectTimeToFix},
    {FourCC("DOCA"), kDefectDocumentation},
    {FourCC("TPLA"), kDefectTestPlan},
    {FourCC("VERD"), kDefectDateVerified},
    {FourCC("VERB"), kDefectVerifiedBy},
    {FourCC("COMP"), kDefectComponent},
    {FourCC("REFR"), kDefectReference},
    {FourCC("NUMR"), kDefectHowMany},
    {FourCC("DESC"), kDefectDescription},
    {FourCC("WRKH"), kDefectHasWorkaround},
    {FourCC("RELH"), kDefectHasReleaseNotes},
    {FourCC("RELV"), kDefectReleaseVersion},
    {FourCC("RELN"), kDefectReleaseNotes},
    {FourCC("WORK"), kDefectWorkaround},
    {FourCC("ENTD"), kDefectDateEntered},
    {FourCC("ENTB"), kDefectEnteredBy},
    {FourCC("ESTB"), kDefectEstimatedBy},
    {FourCC("ESTD"), kDefectDateEstimated},
    {FourCC("ESTW"), kDefectEstDate},
    {FourCC("ESTE"), kDefectEstEffort},
    {FourCC("FIXN"), kDefectFixNotes},
    {FourCC("STEP"), kDefectSteps},
    {FourCC("MODD"), kDefectLastModified},
    {FourCC("ESTV"), kDefectEstimatedVersion},
    {FourCC("CLSD"), kDefectDateClosed},
    {FourCC("CLSB"), kDefectClosedBy},
    {FourCC("CLSR"), kDefectCloseResolution},
    {FourCC("CLSN"), kDefectCloseNotes},
    {FourCC("DISP"), kDefectDisposition},
    {FourCC("CMTA"), kDefectComments},
    {FourCC("CMTL"), kDefectLastComments},
};
// The array takes its size from its rows, while the bounds check in GetTemplateVariable uses the
// header's constant; this keeps the two equal.
static_assert(std::size(kTemplateVariables) == kTemplateVariableCount, "a row per variable");

}  // namespace

const TemplateVariable* GetTemplateVariable(size_t index)
{
    // Positions count from 1: 1 gives DNUM from element 0, 50 gives CMTL from element 49, and 0 or
    // 51 gives null.
    return index >= 1 && index <= kTemplateVariableCount ? &kTemplateVariables[index - 1] : nullptr;
}

uint16_t FindTemplateVariableField(uint32_t code)
{
    for (const TemplateVariable& variable : kTemplateVariables) {
        if (variable.code == code)
            return variable.field;
    }
    // No field has id 0, so it cannot be mistaken for a match. kTemplateAssignNotes has no row and
    // ends here too.
    return 0;
}
