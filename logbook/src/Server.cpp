// The exports of libJournal.so over the deliverable's class list.
#include "JournalClasses.h"

ZL_COM_SERVER_EXPORTS(journal::ServerClasses())
