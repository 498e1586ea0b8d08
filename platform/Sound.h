// The program's sounds (one WAVE resource, 201). Playing never blocks the
// caller. Injectable; without a front nothing is played.
#pragma once

#include <cstdint>

constexpr uint32_t kNewAssignmentSound = 201;

class ISoundService {
public:
    virtual ~ISoundService() = default;
    // Starts the sound and returns at once.
    virtual void PlayResource(uint32_t resourceId) = 0;
    // The desktop's warning sound (a search that found nothing).
    virtual void PlayExclamation() {}
};

void SetSoundService(ISoundService* service);  // nullptr: silent

void PlaySoundResource(uint32_t resourceId);
void PlayExclamation();
