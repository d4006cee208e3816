// Fuzz target: the volume descriptor, chart pointer list, chart and plan
// catalogues and the code tables of a mutated volume, read through a
// volume-access object.
#include "FuzzVolume.h"
#include "rasterdb/VolumeAccess.h"

using namespace toolkit::base;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzvol::WriteMutated(data, size, {"Readme.cdv", "Chart.ptr", "Chart.cat", "Plan.cat", "Country.tab"});
    auto* v = rasterdb::VolumeAccess::Create();
    v->SetEntry("HCRF_A;20030115;VOLUME01", nullptr);
    if (SUCCEEDED(v->OpenVolume(fuzzvol::Root().c_str()))) {
        StringPoolArray ids;
        v->ListCatalogueIDs(&ids);
        for (int i = 0; i < ids.count(); ++i) {
            v->GetCatPlanVertices(ids.getAt(i), 1);
            v->GetCatalogueHeader(ids.getAt(i), i);
        }
    }
    v->Release();
    return 0;
}
