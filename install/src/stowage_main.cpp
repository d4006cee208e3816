// Stowage: the registration program's dialog, run until the user closes it.
#include "install/install.h"
#include "interfaces/dbinstall.h"
#include "platform/comrt.h"

int main() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    int rc = 1;
    if (SUCCEEDED(RegisterDatabaseInstallServers())) {
        install::Stowage program;
        if (SUCCEEDED(program.Open())) {
            ShowWindow(program.Window(), SW_SHOW);
            rc = program.RunModal() == IDCANCEL ? 0 : 1;
        }
    }
    CoUninitialize();
    return rc;
}
