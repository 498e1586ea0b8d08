// The exchange service of the windows: the Export and Import dialogs and
// the comment export.
#pragma once

#include "app/DocumentServices.h"

class CQtExchangeService : public IExchangeService {
public:
    bool CanExport() override { return true; }
    void Export(CDBDoc& doc, const std::vector<CDBRecord*>* records, uint32_t kind,
                const std::vector<CDBRecord*>* shown) override;
    void ExportComments(CDBDoc& doc, const std::vector<CDBRecord*>* defects) override;
    bool CanImport() override { return true; }
    void Import(CDBDoc& doc) override;
};
