// The one place where the installers ask the user something.
#include "install/install.h"
#include "toolkit/dialogs.h"

namespace install {
namespace {
PromptHandler& Handler() {
    static PromptHandler handler;
    return handler;
}
}  // namespace

void SetPromptHandler(PromptHandler handler) { Handler() = std::move(handler); }

int Prompt(const std::string& text, UINT style) {
    if (Handler()) return Handler()(text, style);
    return toolkit::ShowMessageBox(nullptr, text.c_str(), int(style));
}

}  // namespace install
