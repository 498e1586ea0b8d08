// The 16-bit checksum of a stored record's data: the wrapping sum of one
// table value per data byte.
#pragma once

#include <cstdint>

class CDiskFile;

uint16_t ComputeRecordChecksum(const void* data, uint32_t size);
// Continues a running checksum over more bytes.
uint16_t ChecksumAdd(uint16_t sum, const void* data, uint64_t size);
// The same checksum over a whole file, read in pieces of 512 bytes; a file
// error is thrown as 1011.
uint16_t ComputeFileChecksum(CDiskFile& file);
