// The exports of libBathyscope.so: one class, threading model "Both".
#include "BathyscopeManager.h"

namespace {

const zl::ServerClass kClasses[] = {
    {&CLSID_BathyscopeManager, &view3d::BathyscopeManager::CreateObject, "BathyscopeManager Class",
     "BATHYSCOPE.BathyscopeManager.1", "BATHYSCOPE.BathyscopeManager", "Both", &LIBID_BATHYSCOPELib},
};

}  // namespace

ZL_COM_SERVER_EXPORTS(kClasses)
