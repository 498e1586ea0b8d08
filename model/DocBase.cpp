#include "model/DocBase.h"

namespace {
CDBDocBase* g_currentDoc = nullptr;
}

CDBDocBase* CDBDocBase::GetCurrent()
{
    return g_currentDoc;
}

void CDBDocBase::SetCurrent(CDBDocBase* doc)
{
    g_currentDoc = doc;
}
