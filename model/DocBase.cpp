/*
 * Holds the current document for the whole process and an optional one per thread, which
 * GetCurrent prefers when set.
 */
#include "model/DocBase.h"

namespace {
CDBDocBase* g_currentDoc = nullptr;
thread_local CDBDocBase* t_threadDoc = nullptr;
}  // namespace

CDBDocBase* CDBDocBase::GetCurrent()
{
    return t_threadDoc ? t_threadDoc : g_currentDoc;
}

void CDBDocBase::SetCurrentForThisThread(CDBDocBase* doc)
{
    t_threadDoc = doc;
}

void CDBDocBase::SetCurrent(CDBDocBase* doc)
{
    g_currentDoc = doc;
}
