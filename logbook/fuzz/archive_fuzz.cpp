// The archive reader on arbitrary archive files: open, list, extract every
// day it names, and remove the first one.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Archive.h"
#include "crypt/Crypt.h"
#include "platform/comobject.h"
#include "platform/comrt.h"

namespace {
std::string Folder() {
    // Runs once per process: it makes a folder with a log subfolder, starts COM and registers a
    // class factory for CLSID_Crypt, and every input reuses all of these.
    static std::string folder = [] {
        char tmpl[] = "/tmp/journal_fuzzarcXXXXXX";
        std::string f = mkdtemp(tmpl);
        std::filesystem::create_directory(f + "/log");
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ComPtr<IClassFactory> factory;
        zl::CreateClassFactory(&outside::CreateCrypt, &zl::ThisModule(), IClassFactory::iid, factory.put_void());
        zl::RegisterClassObject(CLSID_Crypt, factory.get());
        return f;
    }();
    return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string folder = Folder();
    const std::string file = folder + "/fuzz.arc";
    // Each input overwrites the same archive file; an empty input leaves an empty file.
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    logbook::Archive archive;
    // An archive that Open rejects ends the run here.
    if (archive.Open(file, folder + "/log") != S_OK) return 0;
    std::string names;
    archive.GetNames(&names);
    // The whole name list from GetNames goes to Extract in one call.
    archive.Extract(names, false, nullptr);
    std::string first;
    // Delete runs only when index 0 names an entry.
    if (archive.GetNameByIndex(&first, 0) == S_OK) archive.Delete(first, nullptr);
    return 0;
}
