// Day files from arbitrary bytes: the first byte splits the input into the
// record file and the remark file; the store opens the day and reads every
// record in both directions, then appends one.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "DayStore.h"
#include "platform/oleauto.h"

namespace {
std::string Folder() {
    static std::string folder = [] {
        char tmpl[] = "/tmp/journal_fuzzXXXXXX";
        return std::string(mkdtemp(tmpl));
    }();
    return folder;
}
void Write(const std::string& path, const unsigned char* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size < 1) return 0;
    const size_t split = std::min<size_t>(size - 1, size_t(data[0]) * 8);
    const std::string folder = Folder();
    Write(folder + "/20081231.lbk", data + 1, split);
    Write(folder + "/20081231.lbt", data + 1 + split, size - 1 - split);
    logbook::DayStore store;
    if (store.Open("select * from Logbook order by UTC DESC", folder, 39813.0) != S_OK) return 0;
    LONG n = 0;
    store.get_RecordsCount(&n);
    for (LONG i = 0; i < n; ++i) {
        store.Move(i);
        VARIANT field, value;
        VariantInit(&field);
        field.vt = VT_I4;
        field.lVal = 9;
        if (store.GetValue(field, &value) == S_OK) VariantClear(&value);
    }
    while (store.Move(-4) == S_OK) {
    }
    if (store.AddNew() == S_OK) store.Update();
    return 0;
}
