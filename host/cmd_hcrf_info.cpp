// chart-host hcrf-info VOLUME: opens one HCRF volume through the media
// reader and prints its descriptor, catalogue, charts, plans and code
// tables, and the errors the reader reported.
#include <cstdio>
#include <string>

#include "host.h"
#include "platform/oleauto.h"
#include "rasterdb/ChartDatabaseEngine.h"
#include "rasterdb/ErrorsCollection.h"
#include "rasterdb/HcrfFields.h"
#include "rasterdb/VolumeAccess.h"

namespace {

using namespace rasterdb;

std::string DateText(double d) {
    if (d == kNoValue) return "-";
    SYSTEMTIME st{};
    if (!VariantTimeToSystemTime(d, &st)) return "?";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", st.wYear, st.wMonth, st.wDay);
    return buf;
}

int RunHcrfInfo(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: chart-host hcrf-info VOLUME\n");
        return 2;
    }
    auto* errors = ErrorsCollection::Create();
    auto* volume = VolumeAccess::Create();
    volume->SetEntry("", errors);
    const HRESULT hr = volume->OpenVolume(args[0].c_str());
    int rc = 0;
    if (FAILED(hr)) {
        std::printf("open failed: %s\n", host::HResultText(hr).c_str());
        rc = 1;
    } else {
        const VolumeDescriptorRecord* d = volume->GetDescriptor();
        std::printf("volume %s  product %d  issued %s  country %s\n  entry %s\n  text \"%s\"\n", d->name,
                    d->productType, DateText(d->issueDate).c_str(), CodeText(d->country).c_str(),
                    volume->GetEntryName().c_str(), d->volumeText);
        StringPoolArray ids;
        volume->ListCatalogueIDs(&ids);
        std::printf("catalogue: %d charts\n", ids.count());
        for (int i = 0; i < ids.count(); ++i) {
            const char* id = ids.getAt(i);
            const CatChartDescription* c = volume->GetCatChartDescription(id, i);
            if (!c) continue;
            std::printf("  %-8s 1:%-8d plans %d  data %-10s %s  \"%s\"\n", id, c->scale, c->planCount,
                        c->dataVolume, volume->IsChartUsable(id, i) ? "usable" : "elsewhere", c->title);
            for (int p = 1; p <= c->planCount; ++p)
                if (const CatPlanDescription* pd = volume->GetCatPlanDescription(id, p))
                    std::printf("           plan %d 1:%-8d \"%s\"\n", pd->planNumber, pd->scale, pd->title);
            if (volume->HasUpdateIndex(id, i)) std::printf("           update index present\n");
            if (volume->IsChartUsable(id, i) && c->dataVolume != std::string("UPDATE")) {
                if (const ChartHeaderRecord* h = volume->GetCatalogueHeader(id, i))
                    std::printf("           tiles %dx%d (low %dx%d)  \"%s\"\n", h->tilesAcross, h->tilesDown,
                                h->lowTilesAcross, h->lowTilesDown, h->remarks);
            }
        }
        static const char* kTopics[7] = {"", "Country", "Units", "Projection", "HDatum", "VDatum", "Note"};
        for (int t = 1; t <= 6; ++t) {
            const LongArray* codes = volume->GetTopicCodes(t);
            std::printf("code table %s:", kTopics[t]);
            for (int i = 0; codes && i < codes->count(); ++i)
                std::printf(" %s=\"%s\"", CodeText(uint32_t(codes->getInt(i))).c_str(),
                            volume->GetTopicDisplayString(t, uint32_t(codes->getInt(i))).c_str());
            std::printf("\n");
        }
    }
    for (const auto& e : errors->Snapshot())
        std::printf("error: %s 0x%08X %s\n", e.topic.c_str(), unsigned(e.code), e.info.c_str());
    volume->Release();
    errors->Release();
    return rc;
}

}  // namespace

CHART_HOST_COMMAND(hcrf_info, "hcrf-info", "VOLUME  print an HCRF volume's descriptor, catalogue and code tables",
                   RunHcrfInfo);
