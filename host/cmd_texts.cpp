// chart-host texts: registers the text server stand-in and looks up one
// user-visible text as a deliverable does, falling back to the default.
//   chart-host texts <table folder> <table file> <module> <section> <number> <default>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "toolkit/base/TextLookup.h"
#include "host.h"
#include "platform/codepage.h"
#include "platform/comobject.h"
#include "platform/comrt.h"
#include "platform/files.h"
#include "platform/module.h"

using namespace toolkit::base;

namespace {

int RunTexts(const std::vector<std::string>& args) {
    if (args.size() != 6) {
        return host::UsageError("texts");
    }
    std::string folder = args[0];
    if (!host::TakePaths({&folder})) return 1;
    // The text server opens its tables in the code page's form of the folder.
    setenv("ZL_TEXT_FOLDER", zl::Utf8PathToAnsi(folder).c_str(), 1);
    if (FAILED(CoInitialize(nullptr))) return 1;
    if (const HRESULT hr = host::RegisterServer("zltextserver"); FAILED(hr)) {
        std::fprintf(stderr, "texts: the text server cannot be registered (%s)\n", host::HResultText(hr).c_str());
        CoUninitialize();
        return 1;
    }
    // The arguments come in UTF-8 and the text server speaks the code page;
    // what is printed goes back to UTF-8 for the terminal.
    const std::string table = zl::Utf8ToAnsi(args[1]), module = zl::Utf8ToAnsi(args[2]),
                      section = zl::Utf8ToAnsi(args[3]), fallback = zl::Utf8ToAnsi(args[5]);
    SetTextTable(table.c_str(), module.c_str());
    const char* text = LookupText(section.c_str(), LONG(std::strtol(args[4].c_str(), nullptr, 10)), fallback.c_str());
    std::printf("%s\n", zl::AnsiToUtf8(text).c_str());
    ReleaseTextServer();
    CoUninitialize();
    return 0;
}

}  // namespace

CHART_HOST_COMMAND(texts, "texts", "FOLDER TABLE MODULE SECTION NUMBER DEFAULT",
                   "look a text up through the text server", RunTexts);
