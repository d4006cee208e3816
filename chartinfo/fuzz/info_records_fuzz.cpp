// Fuzz target of what the chart information views read from outside
// bytes: the producer file (code page or UTF-16 with its mark), a data set
// description record of any length with its fields and texts, and text
// values split into lines.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "dataset_info.h"
#include "platform/oleauto.h"
#include "producer_list.h"
#include "value_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    chartinfo::ProducerList list;
    list.Parse(bytes);
    for (const chartinfo::ProducerRow& r : list.rows()) (void)list.NameOrNumber(r.code);

    SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, ULONG(size));
    if (sa) {
        if (size) std::memcpy(sa->pvData, data, size);
        chartinfo::DataSetDescriptionView d;
        if (chartinfo::ReadDataSetDescription(sa, &d)) {
            LONG l = 0;
            (void)d.Read(offsetof(GeoDataSetDescription, lSourceAgency), &l);
            (void)d.Text(offsetof(GeoDataSetDescription, szSourceId), 252);
            (void)d.Text(offsetof(GeoDataSetDescription, szFileName), 256);
        }
        SafeArrayDestroy(sa);
    }
    std::u16string wide;
    for (std::size_t i = 0; i + 1 < size; i += 2) wide.push_back(char16_t(data[i] | (data[i + 1] << 8)));
    (void)chartinfo::SplitTextValue(wide);
    return 0;
}
