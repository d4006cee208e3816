// The Protractor in-process server: the course ruler control and the four exports.
#include "ZelmarProtractor.h"
#include "ruler/Protractor.h"

namespace {

const zl::ServerClass kClasses[] = {
    {&CLSID_ZelmarProtractor, &ruler::ZelmarProtractor::CreateObject, "Protractor Class", ruler::kVersionedProgId,
     ruler::kProgId, "Apartment", &LIBID_PROTRACTORLib},
};
const zl::ControlClass kControls[] = {
    {&CLSID_ZelmarProtractor, ruler::kVersionedProgId, 101, zl::kControlMiscStatus, true, true, true, "1.0"},
};

}  // namespace

ZL_COM_CONTROL_SERVER_EXPORTS(kClasses, kControls, ruler::ZelmarProtractor::TypeLib())
