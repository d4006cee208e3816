// The exports of libRadome.so.  Loading the deliverable loads the radar
// processor library from the deliverable's own folder and reads the
// process-wide settings; unloading it unloads the library.
#include <string>

#include "RadomeClass.h"
#include "Settings.h"
#include "platform/module.h"
#include "platform/typelib.h"

namespace radar {

namespace {

struct EchoLibraryHolder {
    EchoLibraryHolder() : folder(ModuleFolder(reinterpret_cast<const void*>(&EchoModule))) {
        module = LoadEchoLibrary(folder);
        Shared().Read();
    }
    ~EchoLibraryHolder() {
        if (module) FreeLibrary(module);
    }
    std::string folder;
    HMODULE module = 0;
};

EchoLibraryHolder& Holder() {
    static EchoLibraryHolder holder;
    return holder;
}
// Made when the library is loaded, not at the first use.
[[maybe_unused]] EchoLibraryHolder& g_loadNow = Holder();

const zl::ServerClass kClasses[] = {
    {&CLSID_Radome, &CRadome::CreateObject, "Radome Class", kProgIdRadome, kProgIdRadomeIndependent, "Both",
     &LIBID_RADOMELib},
};

// The class is programmable.
const zl::ControlClass kMarks[] = {
    {&CLSID_Radome, nullptr, 0, 0, false, false, true, nullptr},
};

}  // namespace

const zl::TypeLibrary& TypeLibrary() {
    static const zl::TypeLibInterface interfaces[] = {
        {&IRadome::iid, "IRadome", nullptr, zl::InterfaceKind::Dual, &CRadome::DispatchTable},
        {&DIID__IRadomeEvents, "_IRadomeEvents", nullptr, zl::InterfaceKind::Dispatch, nullptr},
    };
    static const zl::TypeLibCoClass coclasses[] = {
        {&CLSID_Radome, "Radome", "Radome Class", &IRadome::iid, &DIID__IRadomeEvents, false},
    };
    static const zl::TypeLibrary library{&LIBID_RADOMELib, "RADOMELib", 1, 0, "Radome 1.0 Type Library", interfaces,
                                         coclasses};
    return library;
}

HMODULE EchoModule() { return Holder().module; }
const std::string& DeliverableFolder() { return Holder().folder; }

}  // namespace radar

ZL_COM_CONTROL_SERVER_EXPORTS(radar::kClasses, radar::kMarks, radar::TypeLibrary())
