// Small objects for ownership tests: a COM object that only counts its
// references, and a table object that records its deletion.
#pragma once

#include "toolkit/base/ValueArray.h"

struct CountedUnknown : IUnknown {
    int refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ULONG(++refs); }
    ULONG Release() override { return ULONG(--refs); }
};

struct Tracked : toolkit::base::TableObject {
    explicit Tracked(int* deaths, int value = 0) : deaths(deaths), value(value) {}
    ~Tracked() override { ++*deaths; }
    toolkit::base::TableObject* clone() const override { return new Tracked(deaths, value); }
    int* deaths;
    int value;
};
