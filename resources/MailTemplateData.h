// The built-in e-mail templates, as the RCDATA resources 252-254 and
// 258-260 hold them: big-endian version 1, subject and body each a u16
// length and the bytes, lines ended by CR.
#pragma once

#include <cstdint>
#include <vector>

// false for any other resource id.
bool GetMailTemplateResource(uint32_t resourceId, std::vector<uint8_t>& image);
