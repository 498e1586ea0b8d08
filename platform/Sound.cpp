/*
 * Passes sound requests to the one installed service and drops them while none is set.
 */
#include "platform/Sound.h"

namespace {
ISoundService* g_sound = nullptr;
}

void SetSoundService(ISoundService* service)
{
    g_sound = service;
}

void PlaySoundResource(uint32_t resourceId)
{
    if (g_sound)
        g_sound->PlayResource(resourceId);
}

void PlayExclamation()
{
    if (g_sound)
        g_sound->PlayExclamation();
}
