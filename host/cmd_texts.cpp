// chart-host texts: registers the text server stand-in and looks up one
// user-visible text as a deliverable does, falling back to the default.
//   chart-host texts <table folder> <table file> <module> <section> <number> <default>
// A text the table has is printed; one it lacks gives the default, as the
// deliverables show it.  A folder or table that is not there, a table that
// is no text, a number that cannot be read, and a text with letters the
// code page cannot hold (which the deliverables would show with question
// marks) are refused, saying why.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "toolkit/base/TextLookup.h"
#include "host.h"
#include "interfaces/textserver.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/comrt.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/owners.h"

using namespace toolkit::base;

namespace {
namespace texts_road {

// The text the table holds for (section, number) as the server hands it
// over, before a deliverable turns it into the code page: `held` empty when
// the table has none.  A failure (the server not created, the table not
// read) is returned, so that it is not taken for a text the table lacks.
HRESULT TableText(const std::string& table, const std::string& module, const std::string& section, LONG number,
                  std::u16string* held, std::string* step) {
    held->clear();
    ComPtr<ILocalizedTextServer> server;
    *step = "the text server cannot be created";
    HRESULT hr = CoCreateInstance(CLSID_LocalizedTextServer, nullptr, CLSCTX_INPROC_SERVER, ILocalizedTextServer::iid,
                                  server.put_void());
    if (FAILED(hr)) return hr;
    const zl::Bstr tableName = zl::Bstr::FromAnsi(table), moduleName = zl::Bstr::FromAnsi(module),
                   sectionName = zl::Bstr::FromAnsi(section);
    *step = "the text server cannot read the table";
    if (FAILED(hr = server->Open(0, tableName.get(), moduleName.get()))) return hr;
    zl::Bstr text;
    *step = "the text server cannot look the text up";
    if (FAILED(hr = server->GetText(sectionName.get(), number, text.put()))) return hr;
    if (hr == S_OK) *held = std::u16string(zl::BstrView(text.get()));
    return S_OK;
}

int Lookup(const std::string& folder, const std::vector<std::string>& args, LONG number) {
    // The arguments come in UTF-8 and the text server speaks the code page;
    // what is printed goes back to UTF-8 for the terminal.
    const std::string table = host::CodePageText(args[1], "the table name"),
                      module = host::CodePageText(args[2], "the module name"),
                      section = host::CodePageText(args[3], "the section"),
                      fallback = host::CodePageText(args[5], "the default");
    if ((table.empty() && !args[1].empty()) || (module.empty() && !args[2].empty()) ||
        (section.empty() && !args[3].empty()) || (fallback.empty() && !args[5].empty()))
        return 2;
    const std::string tablePath = folder + "\\" + table;
    const DWORD attributes = GetFileAttributesA(tablePath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return host::Failure("the text table " + args[1] + " is not in the folder " + args[0]);
    }
    if (const HRESULT hr = host::RegisterServer("zltextserver"); FAILED(hr))
        return host::Failure("the text server cannot be registered", hr);
    if (host::Interrupted())
        return host::Stopped("the text server is registered, and stays so in the registry; the text was not looked "
                             "up: run the same command again");
    std::u16string held;
    std::string step;
    if (const HRESULT hr = TableText(table, module, section, number, &held, &step); FAILED(hr)) {
        // The deliverables would show every default of such a table, and
        // say nothing: said here, as what it is.
        if (hr == LocalizedTextServer_E_NOTTEXT)
            return host::Failure("the text table " + args[1] + " of the folder " + args[0] +
                                 " is no text (it holds a NUL byte, as a spreadsheet's workbook, a table saved as "
                                 "UTF-16 or another binary file does); the text server reads tables of UTF-8 text, "
                                 "lines SECTION;NUMBER;TEXT: save it so");
        return host::Failure(step + " " + args[1] + " of the folder " + args[0], hr);
    }
    // The server reads its tables as UTF-8 and hands over each byte that is
    // no UTF-8 as U+FFFD: such a table was saved in another encoding (the
    // code page's own among them), whatever letters it holds.
    if (held.find(u'\uFFFD') != std::u16string::npos) {
        return host::Failure("the text table " + args[1] + " is not UTF-8: the text " + args[3] + " " +
                             std::to_string(number) + " holds bytes that are no UTF-8 (a table saved in Windows-1251 "
                             "or another code page); the text server reads its tables as UTF-8, so save it as UTF-8");
    }
    if (!held.empty() && !zl::Utf16ToAnsiExact(held)) {
        return host::Failure("the text " + args[3] + " " + std::to_string(number) + " of " + args[1] + ", '" +
                             zl::Utf16ToUtf8(held) + "', has letters the code page (Windows-1251) cannot hold; " +
                             "the components would show it changed");
    }
    SetTextTable(table.c_str(), module.c_str());
    const std::string text = LookupText(section.c_str(), number, fallback.c_str());
    const bool served = HoldsTextServer();
    ReleaseTextServer();
    // The lookup opens the table once more, as a deliverable does: a table
    // it could not read gives the default, which is no answer of the table.
    if (!held.empty() && !served) {
        return host::Failure("the text table " + args[1] + " of the folder " + args[0] +
                             " cannot be read by the deliverables' text lookup (it gave the default text)");
    }
    std::printf("%s\n", zl::AnsiToUtf8(text.c_str()).c_str());
    if (host::Interrupted())
        return host::Stopped("the text is looked up (above), and the text server registered stays so in the registry");
    return 0;
}

int RunTexts(const std::vector<std::string>& args) {
    if (args.size() != 6) {
        return host::UsageError("texts");
    }
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(args[4].c_str(), &end, 10);
    if (args[4].empty() || *end || errno == ERANGE || number < -2147483647L - 1 || number > 2147483647L)
        return host::BadValue("texts", "NUMBER", args[4], "a whole number");
    std::string native = args[0];
    if (!host::TakePaths({&native})) return 1;
    if (const std::string problem = host::MissingFolder(native); !problem.empty())
        return host::Failure("the text folder " + args[0] + " cannot be read: " + problem);
    // The text server opens its tables in the code page's form of the folder.
    const std::string folder = host::CodePagePath(native, "the text folder");
    if (folder.empty()) return 1;
    setenv("ZL_TEXT_FOLDER", folder.c_str(), 1);
    if (FAILED(CoInitialize(nullptr))) return 1;
    const int rc = Lookup(folder, args, LONG(number));
    CoUninitialize();
    return rc;
}

}  // namespace texts_road
}  // namespace

CHART_HOST_COMMAND(texts, "texts", "FOLDER TABLE MODULE SECTION NUMBER DEFAULT",
                   "look a text up through the text server (the default when the table has none)", texts_road::RunTexts);
