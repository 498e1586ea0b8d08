// Where attachment data lives: an 'atch' record of the project file or a
// numbered file "%08d.dat" of the attachments folder beside it. Every
// operation looks at the attachment's own storage reference, so a project
// may hold data in both places at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/DBStatus.h"

class CAttachment;
class CDBDocBase;
class CDBEngine;
class CDefect;
class CReportedBy;

// The folder path (ending in '/') is the project file's folder joined with
// one plain folder name: no separators, not "." or "..", not empty.
bool IsSafeAttachmentFolder(const std::string& projectPath, const std::string& folderPath);

// The folder file path of an attachment stored in the folder; false when it
// is not in the folder or its stored name is not a folder file name.
bool GetAttachmentFilePath(const CAttachment& attachment, const std::string& folderPath,
                           std::string& path);

// Stores data of a description that is not stored yet where the project
// keeps new attachments: a new 'atch' record, or the next numbered file of
// the folder (created exclusively; numbers whose file exists are skipped).
// On success the description refers to the data.
DBStatus StoreAttachmentData(CDBDocBase& doc, CDBEngine& engine, CAttachment& attachment,
                             const std::vector<uint8_t>& data);
// The same with the description's source file.
DBStatus StoreAttachmentFile(CDBDocBase& doc, CDBEngine& engine, CAttachment& attachment);

// Texts from outside that do not fit a long text field are kept whole:
// the field gets what LongTextPart gives (the whole text when it fits,
// else its beginning, cut after a line where one ends near the limit, and
// a line naming the attachment), and AttachWholeText stores the whole text
// (CR LF line ends) as a text attachment of the entry, given back through
// stored. A failed store adds nothing.
bool FitsLongText(const std::string& text);
std::string LongTextPart(const std::string& text, const std::string& fileName);
DBStatus AttachWholeText(CDBDocBase& doc, CDBEngine& engine, CReportedBy& entry, const std::string& text,
                         const std::string& fileName, CAttachment*& stored);

// The stored bytes of an attachment as they lie where it is stored (the
// 'atch' record or the folder file).
DBStatus ReadStoredAttachmentBytes(CDBDocBase& doc, CDBEngine& engine, const CAttachment& attachment,
                                   std::vector<uint8_t>& bytes);
// Stored data belongs to one description: the attachments of the entries
// from firstEntry on (a copied or merged defect's) get copies of their data
// of their own, beside the data they name (a new 'atch' record, or the
// next numbered folder file). On failure the copies made go again and
// every description names its old data.
DBStatus CopyAttachmentsData(CDBDocBase& doc, CDBEngine& engine, CDefect& defect, int firstEntry = 1);
// Removes the data of those attachments again (their defect was not stored).
void RemoveAttachmentsData(CDBDocBase& doc, CDBEngine& engine, CDefect& defect, int firstEntry = 1);

// Deletes the stored data and marks the description not stored. A busy
// file is answered with dbBusy; the description then keeps its reference.
DBStatus RemoveAttachmentData(CDBDocBase& doc, CDBEngine& engine, CAttachment& attachment);

// Moves the data of every attachment of the project file into folder
// files / of the folder into 'atch' records. Each defect is rewritten with
// its new references before the old copies are deleted; an attachment that
// cannot be moved stays where it is and the move goes on.
// Each answers how many attachments could not be moved (each reported as
// it failed, then their count); kMoveNotStarted when the folder is missing.
// A defect another user changed or deleted since it was read is left as
// the file holds it, none of its attachments moved; tellChanged, when
// given, tells the user of their ids before the count, else it is told.
constexpr uint32_t kMoveNotStarted = 0xFFFFFFFF;
using ChangedMeanwhileTeller = std::function<void(const std::vector<uint32_t>& defectIds)>;
uint32_t MoveAttachmentsToFolder(CDBDocBase& doc, const std::string& folderPath,
                                 const ChangedMeanwhileTeller& tellChanged = {});
uint32_t MoveAttachmentsToProject(CDBDocBase& doc, const std::string& folderPath,
                                  const ChangedMeanwhileTeller& tellChanged = {});
