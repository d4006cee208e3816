// A tide port whose day, name and sun times a test or benchmark gives, for
// driving the tide controls without tide files.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "interfaces/almanac_tides.h"
#include "platform/comobject.h"
#include "platform/dispatch.h"
#include "platform/oleauto.h"

namespace ctltest {

// A tide port whose day, name and sun times the test gives.
class FakePort : public zl::ComObject<FakePort, zl::DispatchImpl<FakePort, ITidesPort>> {
public:
    // Registers no dispatch members; tests call the port through its interface directly.
    static zl::DispTable DispatchTable() { return {}; }
    std::string name = "Fake";
    // One height per point. An empty vector stands for a port with no day and makes every getter
    // that goes through Read fail.
    std::vector<double> heights;  // metres
    // The OLE date the sun and date getters add their minutes to.
    double day = 45000;           // 2023-03-15
    // Minutes of the day of the begin of twilight, sunrise, sunset and end of twilight.
    int twilight0 = 300, rise = 360, set = 1080, twilight1 = 1140;
    // Counts Calculate calls, which change nothing else; the heights stay as the test set them.
    int calculations = 0;

    // Widens each char to one UTF-16 unit, which is exact only for ASCII names.
    HRESULT get_PortName(BSTR* p) override {
        std::u16string w(name.begin(), name.end());
        *p = SysAllocStringLen(w.data(), UINT(w.size()));
        return S_OK;
    }
    HRESULT GetPortPos(double* a, double* b) override {
        *a = *b = 0;
        return S_OK;
    }
    HRESULT Calculate(double, double) override {
        ++calculations;
        return S_OK;
    }
    HRESULT get_PredictionDate(double* p) override { return Read(p, day); }
    HRESULT get_NumPoints(LONG* p) override {
        *p = LONG(heights.size());
        return S_OK;
    }
    HRESULT get_WavePoint(LONG i, double* p) override {
        if (i < 0 || i >= LONG(heights.size())) return E_INVALIDARG;
        *p = heights[std::size_t(i)];
        return S_OK;
    }
    // On an empty day the index is still written (0, since max_element returns the end) before the
    // failure is returned.
    HRESULT get_MaxValueIndex(LONG* p) override {
        *p = LONG(std::max_element(heights.begin(), heights.end()) - heights.begin());
        return heights.empty() ? E_ACCESSDENIED : S_OK;
    }
    HRESULT get_MinValueIndex(LONG* p) override {
        *p = LONG(std::min_element(heights.begin(), heights.end()) - heights.begin());
        return heights.empty() ? E_ACCESSDENIED : S_OK;
    }
    HRESULT get_MaxValue(double* p) override {
        return heights.empty() ? E_ACCESSDENIED : Read(p, *std::max_element(heights.begin(), heights.end()));
    }
    HRESULT get_MinValue(double* p) override {
        return heights.empty() ? E_ACCESSDENIED : Read(p, *std::min_element(heights.begin(), heights.end()));
    }
    // Gives the hours between points across a 24-hour day: 25 heights give 1.0, and a single
    // height gives 0.
    HRESULT get_Step(double* p) override { return Read(p, heights.size() > 1 ? 24.0 / (heights.size() - 1) : 0); }
    // Each sun time is the day plus minutes over 1440; `rise` 360 gives day + 0.25, 06:00.
    HRESULT get_SunRise(double* p) override { return Read(p, day + rise / 1440.0); }
    HRESULT get_SunSet(double* p) override { return Read(p, day + set / 1440.0); }
    HRESULT get_BeginTwilight(double* p) override { return Read(p, day + twilight0 / 1440.0); }
    HRESULT get_EndTwilight(double* p) override { return Read(p, day + twilight1 / 1440.0); }
    HRESULT get_TimeZone(LONG* p) override {
        *p = 0;
        return S_OK;
    }

private:
    // Every date and value getter goes through here. Without heights it returns E_ACCESSDENIED and
    // leaves `*p` unwritten.
    HRESULT Read(double* p, double v) {
        if (heights.empty()) return E_ACCESSDENIED;
        *p = v;
        return S_OK;
    }
};

}  // namespace ctltest
