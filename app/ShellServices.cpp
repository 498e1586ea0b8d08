/*
 * Keeps the current shell service, never null because a null argument selects the built-in
 * default.
 */
#include "app/ShellServices.h"

namespace {
IShellService g_defaultShell;
IShellService* g_shell = &g_defaultShell;
}  // namespace

IShellService& ShellService() { return *g_shell; }
void SetShellService(IShellService* service) { g_shell = service ? service : &g_defaultShell; }
