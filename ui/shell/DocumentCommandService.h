// The document's commands that the built subsystems can run now: the mail
// dialogs, the Pellmar imports and the Pellmar tool's customisation, the
// new defect and Go To (through the editor service). The
// others stay unoffered (and so disabled) until their subsystem is built.
#pragma once

#include "app/DocumentServices.h"

class CShellDocumentCommandService : public IDocumentCommandService {
public:
    bool Offers(uint32_t commandId) override;
    void Run(uint32_t commandId, CDBDoc& doc) override;
    bool ImportPellmarFile(CDBDoc& doc, const std::string& path) override;
};
