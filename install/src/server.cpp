// The Steward in-process server: the installation wizard as an ActiveX
// control, activated in place in a host window, where it makes the wizard's
// window.
#include "install/install.h"
#include "interfaces/steward.h"
#include "platform/control_frame.h"
#include "platform/typelib.h"

namespace {

// The library declares the control's class, which has no dispatch interface.
const zl::TypeLibCoClass kCoClasses[] = {
    {&CLSID_ZLOrderWizard, "ZLOrderWizard", "ZLOrderWizard ActiveX", nullptr, nullptr, true},
};
const zl::TypeLibrary kLibrary{&LIBID_STEWARDLib, "STEWARDLib", 1, 0, nullptr, {}, kCoClasses};

class ZLOrderWizardControl
    : public zl::ComObject<ZLOrderWizardControl, zl::OleInPlaceObjectImpl<ZLOrderWizardControl>,
                           zl::OleObjectImpl<ZLOrderWizardControl>> {
public:
    static const zl::TypeLibrary& TypeLib() { return kLibrary; }
    static const CLSID& ControlClassId() { return CLSID_ZLOrderWizard; }
    zl::ControlFrameState& Frame() { return frame_; }
    HWND CreateControlWindow(HWND parent, const RECT& pos) {
        return SUCCEEDED(wizard_.Create(parent, pos)) ? wizard_.Window() : HWND(0);
    }
    // The wizard's pages are dialogs: the host's loop gives them their keys.
    HRESULT ControlAccelerator(MSG* msg) { return zl::ForwardControlKeys(msg, {.dialogKeys = true}); }

private:
    void FinalRelease() override { wizard_.Destroy(); }
    void* QueryExtraInterface(REFIID riid) override { return standard_.Query(riid); }

    zl::ControlFrameState frame_;
    install::ZLOrderWizard wizard_;
    zl::StandardControlInterfaces<ZLOrderWizardControl> standard_{*this};
};

const zl::ServerClass kClasses[] = {
    {&CLSID_ZLOrderWizard, &ZLOrderWizardControl::CreateObject, "ZLOrderWizard ActiveX", kProgIdZLOrderWizard,
     kVersionIndependentProgIdZLOrderWizard, "Apartment", &LIBID_STEWARDLib},
};
const zl::ControlClass kControls[] = {
    {&CLSID_ZLOrderWizard, kProgIdZLOrderWizard, 101, zl::kControlMiscStatus, true, true, true, "1.0"},
};

}  // namespace

ZL_COM_CONTROL_SERVER_EXPORTS(kClasses, kControls, kLibrary)
