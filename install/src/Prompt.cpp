// The one place where the installers ask the user something.
#include "install/install.h"
#include "platform/windows.h"

namespace install {
namespace {
PromptHandler& Handler() {
    static PromptHandler handler;
    return handler;
}
}  // namespace

void SetPromptHandler(PromptHandler handler) { Handler() = std::move(handler); }

int Prompt(HWND owner, const std::string& text, UINT style, const char* caption) {
    if (Handler()) return Handler()(text, style);
    return MessageBoxA(owner, text.c_str(), caption, style);
}

}  // namespace install
