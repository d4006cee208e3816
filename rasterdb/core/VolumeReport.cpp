// The text report of one HCRF volume: what the volume-access object reads
// from its descriptor, catalogue, chart headers and code tables.
#include "rasterdb/VolumeReport.h"

#include <cstdarg>
#include <cstdio>

#include "platform/oleauto.h"
#include "rasterdb/ErrorsCollection.h"
#include "rasterdb/HcrfFields.h"
#include "rasterdb/VolumeAccess.h"

using namespace toolkit::base;

namespace rasterdb {
namespace {

// Output is formatted into a 1024-byte buffer, so longer text is cut to 1023 characters. A
// negative vsnprintf result appends nothing.
[[gnu::format(printf, 2, 3)]] void Append(std::string& out, const char* format, ...) {
    char buf[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n > 0) out.append(buf, std::size_t(n) < sizeof buf ? std::size_t(n) : sizeof buf - 1);
}

// kNoValue prints as "-", and a date that fails conversion prints as "?".
std::string DateText(double d) {
    if (d == kNoValue) return "-";
    SYSTEMTIME st{};
    if (!VariantTimeToSystemTime(d, &st)) return "?";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", st.wYear, st.wMonth, st.wDay);
    return buf;
}

// i is the chart's sorted position, equal to its index in the ListCatalogueIDs list. Missing plans
// are skipped.
void AppendChart(std::string& out, VolumeAccess* volume, const char* id, int i) {
    const CatChartDescription* c = volume->GetCatChartDescription(id, i);
    if (!c) return;
    Append(out, "  %-8s 1:%-8d plans %d  data %-10s %s  \"%s\"\n", id, c->scale, c->planCount, c->dataVolume,
           volume->IsChartUsable(id, i) ? "usable" : "elsewhere", c->title);
    for (int p = 1; p <= c->planCount; ++p)
        if (const CatPlanDescription* pd = volume->GetCatPlanDescription(id, p))
            Append(out, "           plan %d 1:%-8d \"%s\"\n", pd->planNumber, pd->scale, pd->title);
    if (volume->HasUpdateIndex(id, i)) Append(out, "           update index present\n");
    // Headers are shown only for usable charts not marked UPDATE. GetCatalogueHeader loads the
    // header on first use, which can add errors to the collection.
    if (!volume->IsChartUsable(id, i) || c->dataVolume == std::string("UPDATE")) return;
    if (const ChartHeaderRecord* h = volume->GetCatalogueHeader(id, i))
        Append(out, "           tiles %dx%d (low %dx%d)  \"%s\"\n", h->tilesAcross, h->tilesDown, h->lowTilesAcross,
               h->lowTilesDown, h->remarks);
}

void AppendCodeTables(std::string& out, VolumeAccess* volume) {
    // Index 0 is unused, so t indexes topics 1 to 6 directly. A missing table prints its label
    // with no pairs.
    static const char* kTopics[7] = {"", "Country", "Units", "Projection", "HDatum", "VDatum", "Note"};
    for (int t = 1; t <= 6; ++t) {
        const LongArray* codes = volume->GetTopicCodes(t);
        Append(out, "code table %s:", kTopics[t]);
        for (int i = 0; codes && i < codes->count(); ++i)
            Append(out, " %s=\"%s\"", CodeText(uint32_t(codes->getInt(i))).c_str(),
                   volume->GetTopicDisplayString(t, uint32_t(codes->getInt(i))).c_str());
        Append(out, "\n");
    }
}

std::string Contents(VolumeAccess* volume) {
    std::string out;
    const VolumeDescriptorRecord* d = volume->GetDescriptor();
    Append(out, "volume %s  product %d  issued %s  country %s\n  entry %s\n  text \"%s\"\n", d->name, d->productType,
           DateText(d->issueDate).c_str(), CodeText(d->country).c_str(), volume->GetEntryName().c_str(),
           d->volumeText);
    StringPoolArray ids;
    volume->ListCatalogueIDs(&ids);
    Append(out, "catalogue: %d charts\n", ids.count());
    for (int i = 0; i < ids.count(); ++i) AppendChart(out, volume, ids.getAt(i), i);
    AppendCodeTables(out, volume);
    return out;
}

}  // namespace

// An empty entry makes OpenVolume accept any descriptor of product type 1 or 2. Errors are
// gathered after Contents runs, so they include both open failures and header-load failures.
VolumeReport ReadVolumeReport(const char* volumeRoot) {
    VolumeReport report;
    ComPtr<ErrorsCollection> errors = ComPtr<ErrorsCollection>::Attach(ErrorsCollection::Create());
    ComPtr<VolumeAccess> volume = ComPtr<VolumeAccess>::Attach(VolumeAccess::Create());
    volume->SetEntry("", errors.get());
    report.open = volume->OpenVolume(volumeRoot ? volumeRoot : "");
    if (SUCCEEDED(report.open)) report.contents = Contents(volume.get());
    for (const auto& e : errors->Snapshot())
        Append(report.errors, "error: %s 0x%08X %s\n", e.topic.c_str(), unsigned(e.code), e.info.c_str());
    return report;
}

}  // namespace rasterdb
