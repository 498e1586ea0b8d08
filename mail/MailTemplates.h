// The six e-mail templates: a subject and a body each, built in, and
// replaceable per project by an 'etmp' record whose id is the template id.
#pragma once

#include <cstdint>
#include <string>

class CDBDoc;
class CLongText;

struct MailTemplateInfo {
    const char* name;
    const char* description;
    uint32_t id;
    uint32_t resourceId;
};

enum MailTemplateId : uint32_t {
    kTemplateAcknowledgement = 1,
    kTemplateAssignment = 2,
    kTemplateChanged = 3,
    kTemplateAdded = 4,
    kTemplateMerged = 5,
    kTemplateRenumbered = 6,
};
constexpr uint32_t kMailTemplateCount = 6;

// Ids 1 to 6; none otherwise.
const MailTemplateInfo* GetMailTemplateInfo(uint32_t id);

// The project's record, else the built-in text (also when the record is
// missing, damaged or the project older than the template table). false
// only when neither gave a text.
bool LoadMailTemplate(CDBDoc& doc, uint32_t id, CLongText& subject, CLongText& body);
// Stores the project's own record of the template; true when stored.
bool SaveMailTemplate(CDBDoc& doc, uint32_t id, const CLongText& subject, const CLongText& body);
