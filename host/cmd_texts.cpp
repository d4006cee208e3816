// chart-host texts: registers the text server stand-in and looks up one
// user-visible text as a deliverable does, falling back to the default.
//   chart-host texts <table folder> <table file> <module> <section> <number> <default>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "toolkit/base/TextLookup.h"
#include "host.h"
#include "platform/comobject.h"
#include "platform/comrt.h"
#include "platform/module.h"

using namespace toolkit::base;

namespace {

int RunTexts(const std::vector<std::string>& args) {
    if (args.size() != 6) {
        return host::UsageError("texts");
    }
    setenv("ZL_TEXT_FOLDER", args[0].c_str(), 1);
    if (FAILED(CoInitialize(nullptr))) return 1;
    if (const HRESULT hr = host::RegisterServer("zltextserver"); FAILED(hr)) {
        std::fprintf(stderr, "texts: the text server cannot be registered (%s)\n", host::HResultText(hr).c_str());
        CoUninitialize();
        return 1;
    }
    SetTextTable(args[1].c_str(), args[2].c_str());
    const char* text = LookupText(args[3].c_str(), LONG(std::strtol(args[4].c_str(), nullptr, 10)), args[5].c_str());
    std::printf("%s\n", text);
    ReleaseTextServer();
    CoUninitialize();
    return 0;
}

}  // namespace

CHART_HOST_COMMAND(texts, "texts", "FOLDER TABLE MODULE SECTION NUMBER DEFAULT",
                   "look a text up through the text server", RunTexts);
