/*
 * Reads and writes a mail template as a record image: two version bytes, then the subject, then
 * the body. A load tries the project's record first and the built-in resource second, and decodes
 * both with the same reader. A save produces the layout that reader expects, so the two must
 * change together. The id is checked against the table before a record is read or written.
 */
#include "mail/MailTemplates.h"

#include <vector>

#include "app/DBDoc.h"
#include "foundation/LongText.h"
#include "model/DocBase.h"
#include "platform/File.h"
#include "resources/MailTemplateData.h"
#include "store/DBEngine.h"
#include "store/FourCC.h"

#include <iterator>

namespace {


// The row for id N must stand at index N - 1, because the lookup indexes by id; the assertion
// below checks only the number of rows. The resource ids follow no such order: id 1 has 258, id 2
// has 252.
constexpr MailTemplateInfo kTemplates[] = {
    {"E-Mail Acknowledgement", "This message is sent to individuals who submit bug reports via e-mail.", 1, 258},
    {"Defect Assignment", "This message is sent to users when defects are assigned to them.", 2, 252},
    {"Defect Changed", "This message is sent to users when defects change.", 3, 253},
    {"Defect Added", "This message is sent to users when defects are added.", 4, 254},
    {"Defects Merged", "This message is sent to users when defects merge.", 5, 259},
    {"Defects Renumbered", "This message is sent to users when defects are renumbered.", 6, 260},
};
static_assert(std::size(kTemplates) == kMailTemplateCount, "a row per template");

bool ReadImage(const std::vector<uint8_t>& image, CLongText& subject, CLongText& body)
{
    if (image.empty())
        return false;
    CMemFile file(image.data(), image.size());
    try {
        file.Seek(2, CFile::begin);  // the version word is not tested
        subject.Read(&file);
        body.Read(&file);
    } catch (...) {
        // The subject may have been read before the body failed, so both are emptied and no
        // half-read template reaches the caller.
        subject.Empty();
        body.Empty();
        return false;
    }
    return true;
}

}  // namespace

const MailTemplateInfo* GetMailTemplateInfo(uint32_t id)
{
    return id >= 1 && id <= kMailTemplateCount ? &kTemplates[id - 1] : nullptr;
}

bool LoadMailTemplate(CDBDoc& doc, uint32_t id, CLongText& subject, CLongText& body)
{
    const MailTemplateInfo* info = GetMailTemplateInfo(id);
    if (!info)
        return false;
    std::vector<uint8_t> image;
    if (CDBEngine* engine = doc.GetEngine())
        if (engine->ReadRecord(kKindTemplate, id, image) == 0 && ReadImage(image, subject, body))
            return true;
    // A damaged record falls back like a missing one.
    return GetMailTemplateResource(info->resourceId, image) && ReadImage(image, subject, body);
}

bool SaveMailTemplate(CDBDoc& doc, uint32_t id, const CLongText& subject, const CLongText& body)
{
    CDBEngine* engine = doc.GetEngine();
    if (!GetMailTemplateInfo(id) || !engine)
        return false;
    CMemFile file;
    // These fill the two bytes that ReadImage seeks past; without them the subject would be read
    // from the wrong place.
    const uint8_t version[2] = {0, 1};
    file.Write(version, 2);
    CLongText(subject).Write(&file);
    CLongText(body).Write(&file);
    const std::vector<uint8_t>& bytes = file.Bytes();
    return engine->WriteRecord(kKindTemplate, bytes.data(), uint32_t(bytes.size()), id, dbWriteReplace) == 0;
}
