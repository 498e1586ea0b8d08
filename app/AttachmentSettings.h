// Attachment Settings: where the project keeps its attachments (inside the
// project file, or in a folder beside it) and the folder's name. A change
// moves every attachment, or renames the folder, before it is stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CDBDoc;

// What the Attachment Settings dialog edits: the storage choice (0 the
// project file, 1 the folder) and the folder name. The dialog window shows
// it; CheckFolder is its OK.
class CAttachmentSettingsLogic {
public:
    CAttachmentSettingsLogic(CDBDoc& doc, int choice, std::string folder);

    int m_choice;
    std::string m_folder;
    int OpeningChoice() const { return m_opening; }
    // The note's string id for the checked choice (1005, 1006 or 1007).
    uint32_t NoteFor(int choice) const;
    // OK: true when the values can be taken. False: the message was shown
    // and the folder edit gets the focus. Asks before creating a missing
    // folder; with a rename ahead (the folder files move with the name)
    // a missing folder is what it should be.
    bool CheckFolder(int choice, const std::string& folder);
    // The longest folder name the project information keeps.
    static constexpr size_t kMaxFolderName = 64;

private:
    CDBDoc& m_doc;
    int m_opening;
};

// Stores the dialog's values and moves or renames what they ask; the
// settings change only once the attachments are where they say. The
// folder is taken with the folder choice only. A new folder name is
// refused (said, naming them) while attachments stored in the old folder
// cannot go along to the new one.
void ApplyAttachmentSettings(CDBDoc& doc, int openingChoice, int choice, const std::string& folder);
