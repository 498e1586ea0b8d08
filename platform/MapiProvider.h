/* The entry points a MAPI provider library offers this program. The
 * library is named by the "MAPIProvider" setting and loaded at run time;
 * every one of the eight functions must be there. All texts are UTF-8 and
 * NUL-terminated; every result is 0 for success, else the provider's code.
 * Buffers a provider hands out are released with MAPIFreeBuffer. */
#ifndef ORV_PLATFORM_MAPI_PROVIDER_H
#define ORV_PLATFORM_MAPI_PROVIDER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t OrvMapiSessionHandle;

/* Logon flags. */
#define ORV_MAPI_LOGON_UI 0x00000001u       /* a logon dialog may be shown */
#define ORV_MAPI_USE_DEFAULT 0x00000040u    /* log on to the default profile */
/* MAPIResolveName: the provider may show its name-resolution dialog. */
#define ORV_MAPI_DIALOG 0x00000008u
/* Message flags. */
#define ORV_MAPI_UNREAD 0x00000001u

/* Recipient classes. */
#define ORV_MAPI_ORIG 0u
#define ORV_MAPI_TO 1u

typedef struct OrvMapiRecipient {
    uint32_t reserved;
    uint32_t recipientClass;
    const char* name;
    const char* address;
    uint32_t entryIdSize;
    const void* entryId;
} OrvMapiRecipient;

typedef struct OrvMapiMessage {
    uint32_t reserved;
    const char* subject;
    const char* noteText;
    const char* messageType;
    const char* dateReceived; /* "%Y/%m/%d %H:%M" */
    const char* conversationId;
    uint32_t flags;
    const OrvMapiRecipient* originator;
    uint32_t recipientCount;
    const OrvMapiRecipient* recipients;
    uint32_t fileCount;
    const void* files;
} OrvMapiMessage;

/* One row of the profile table. */
typedef struct OrvMapiProfile {
    const char* displayName;
    uint32_t isDefault; /* the default-profile property is TRUE */
} OrvMapiProfile;

typedef uint32_t (*OrvMapiInitializeFn)(void* reserved);
typedef void (*OrvMapiUninitializeFn)(void);
/* Up to maxRows rows of the profile table into *rows (one buffer, freed
 * with MAPIFreeBuffer), their number into *count. */
typedef uint32_t (*OrvMapiAdminProfilesFn)(uint32_t maxRows, OrvMapiProfile** rows, uint32_t* count);
typedef uint32_t (*OrvMapiLogonFn)(uintptr_t parentWindow, const char* profileName, const char* password,
                                   uint32_t flags, uint32_t reserved, OrvMapiSessionHandle* session);
typedef uint32_t (*OrvMapiLogoffFn)(OrvMapiSessionHandle session, uintptr_t parentWindow, uint32_t flags,
                                    uint32_t reserved);
typedef uint32_t (*OrvMapiSendMailFn)(OrvMapiSessionHandle session, uintptr_t parentWindow,
                                      const OrvMapiMessage* message, uint32_t flags, uint32_t reserved);
typedef uint32_t (*OrvMapiResolveNameFn)(OrvMapiSessionHandle session, uintptr_t parentWindow, const char* name,
                                         uint32_t flags, uint32_t reserved, OrvMapiRecipient** recipient);
typedef uint32_t (*OrvMapiFreeBufferFn)(void* buffer);

#ifdef __cplusplus
}
#endif

#endif
