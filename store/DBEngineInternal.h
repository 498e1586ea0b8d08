// Shared by the engine's source files only.
#pragma once

#include "platform/File.h"
#include "store/DBStatus.h"

#include <new>

// Runs body and turns what it throws into a status.
template <class F> uint32_t DBGuard(F&& body)
{
    try {
        return body();
    } catch (uint32_t status) {
        return status;
    } catch (DBStatus status) {
        return status;
    } catch (const CFileException&) {
        return dbFileError;
    } catch (const std::bad_alloc&) {
        return dbOutOfMemory;
    } catch (...) {
        return dbUnknownError;
    }
}

// Ticks of 1/60 second from the injectable monotonic clock.
uint64_t DBTicks();
