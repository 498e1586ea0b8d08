#include "app/MailServices.h"

namespace {
IMailService g_defaultMail;
IMailService* g_mail = &g_defaultMail;
IMailQueueSwitches g_defaultQueues;
IMailQueueSwitches* g_queues = &g_defaultQueues;
}  // namespace

IMailService& MailService() { return *g_mail; }
void SetMailService(IMailService* s) { g_mail = s ? s : &g_defaultMail; }
IMailQueueSwitches& MailQueueSwitches() { return *g_queues; }
void SetMailQueueSwitches(IMailQueueSwitches* s) { g_queues = s ? s : &g_defaultQueues; }
