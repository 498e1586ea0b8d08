/*
 * Expands a template for each record into a temporary file, then renames that file to the output
 * path. Until the rename an existing report stays untouched, and the failure paths after the
 * file's creation go through one lambda that removes the temporary file and warns the user.
 */
#include "ui/lists/TemplateReport.h"

#include "foundation/LongText.h"
#include "mail/TemplateText.h"
#include "platform/FileSystem.h"
#include "platform/UserInterface.h"

#include <memory>

std::string ToCrLf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            // Skips the LF of a CR LF pair so that it counts as one line end: "a\r\nb\n" becomes
            // "a\r\nb\r\n", not three line ends.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool WriteTemplateReport(const std::vector<CDBRecord*>& records, const std::string& templatePath,
                         const std::string& outputPath)
{
    std::unique_ptr<CDiskFile> out;
    std::string tempPath;
    try {
        out = FileSystem().CreateUniqueBeside(outputPath, ".tmp");
        // Kept separately because fail resets the file object before it removes the file by name.
        tempPath = out->GetPath();
    } catch (const CFileException&) {
        UI().Warning("The report file " + outputPath + " could not be created.");
        return false;
    }
    auto fail = [&](const std::string& message) {
        out.reset();
        FileSystem().Remove(tempPath);
        UI().Warning(message);
        return false;
    };
    try {
        for (CDBRecord* record : records) {
            // The template is read again for every record.
            CLongText text;
            if (!text.LoadFromFile(templatePath))
                return fail("The report template " + templatePath + " could not be read.");
            CTemplateText expanded;
            if (expanded.Expand(record, text.GetText() ? text.GetText() : "", text.GetLength()) ==
                CTemplateText::kNoMemory)
                return fail("There is not enough memory to write the report file " + outputPath + ".");
            const std::string bytes = ToCrLf(expanded.GetString());
            if (!bytes.empty())
                out->Write(bytes.data(), uint32_t(bytes.size()));
        }
        // Flushed before the rename, so the output name does not come to stand for contents that
        // have not reached the disk.
        out->Sync();
        out->Close();
        out.reset();
        // Renamed, the report is written; a failed flush of its folder
        // leaves only its name's durability in doubt.
        (void)FileSystem().Rename(tempPath, outputPath);
    } catch (const CFileException&) {
        return fail("The report file " + outputPath + " could not be written.");
    }
    return true;
}
