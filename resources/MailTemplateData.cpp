/*
 * Holds a fixed set of mail templates in code and serialises one on request into a caller's byte
 * vector. The lookup scans the table for the id, then writes a two-byte version followed by
 * subject and body through the same length-prefixed writer. The table is constant, so calls share
 * no changing state and need no order.
 */
#include "resources/MailTemplateData.h"

#include <string_view>

namespace {

struct BuiltInTemplate {
    uint32_t id;
    const char* subject;
    const char* body;
};

// Each body line ends with CR alone, as stored text does.
#define ORV_FOOTER \
    "-----------------------------------------------------------------------\r" \
    "This message was sent to you by Orvantile v1.6\r" \
    "-----------------------------------------------------------------------\r" \
    "\r"
// The argument must be a string literal, because it is joined to its neighbours by
// adjacent-literal concatenation.
#define ORV_DEFECT_BODY(first) \
    first "\r" \
    "\r" \
    "Summary: %SUMM%\r" \
    "\r" \
    "Type: %TYPE%\r" \
    "Severity: %SEVR%\r" \
    "Priority: %PRIO%\r" \
    "\r" \
    "Description: %DESC%\r" \
    "\r" ORV_FOOTER

constexpr BuiltInTemplate kTemplates[] = {
    {252, "Defect %DNUM% has been assigned to you", ORV_DEFECT_BODY("Defect %DNUM% was assigned to you on %DATL%.")},
    {253, "Defect %DNUM% has changed", ORV_DEFECT_BODY("Defect %DNUM% changed on %DATL%.")},
    {254, "Defect %DNUM% was added to project",
     ORV_DEFECT_BODY("Defect %DNUM% was added to the project file on %DATL%.")},
    {258, "Re: %SUMM%",
     "Welcome to the Orvantile technical support system.\r"
     "\r"
     "This is a automated acknowledgement that we received your message on %DATL%.\r"
     "\r"
     "\tYour link has been given Reference No. %SEQN%\r"
     "\t\r"
     "Should you wish to check on the status of your issue, please refer to the Reference No.\r"
     "\r"
     "Issues that cannot be answered at once are kept on file and answered as soon as time permits.\r"
     "\r"
     "Thank you for your input.\r"
     "\r"
     "-- Quorbel Technical Support Group\r"
     "   support@quorbel.example\r"
     "\r"
     "Your original message...\r"
     "\r"
     "%MAIL%\r"
     "--------------------------------------------------------------\r"
     "Sent to you by Orvantile\r"
     "Defects found, defects fixed.\r"
     "https://www.quorbel.example/\r"
     "--------------------------------------------------------------\r"
     "\r"},
    {259, "Defects merged into #%DNUM%", "%CHNG%\r" ORV_FOOTER},
    {260, "Defects were renumbered", "%CHNG%\r" ORV_FOOTER},
};

#undef ORV_DEFECT_BODY
#undef ORV_FOOTER

// Appends a high-byte-first length and then the bytes, without a terminator; the 25-character
// subject "Defect %DNUM% has changed" starts with 0x00 0x19. Only 16 bits of the length are
// stored, so a text must stay below 65536 bytes.
void PutText(std::vector<uint8_t>& image, std::string_view text)
{
    image.push_back(uint8_t(text.size() >> 8));
    image.push_back(uint8_t(text.size()));
    image.insert(image.end(), text.begin(), text.end());
}

}  // namespace

bool GetMailTemplateResource(uint32_t resourceId, std::vector<uint8_t>& image)
{
    for (const BuiltInTemplate& t : kTemplates) {
        if (t.id != resourceId)
            continue;
        // Assigning replaces whatever the caller's vector held; the two appends below rely on
        // starting right after the version.
        image = {0, 1};
        PutText(image, t.subject);
        PutText(image, t.body);
        return true;
    }
    // An unknown id leaves the vector empty, not with its earlier contents.
    image.clear();
    return false;
}
