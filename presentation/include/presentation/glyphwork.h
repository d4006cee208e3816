// The exports of the presentation plug-in (libGlyphwork.so) and of the
// predicate plug-in (libProcset.so), with C linkage.  A host loads the
// libraries by name and finds these functions with dlsym; their types are
// the PFN_ types of interfaces/presentation.h, which also gives the 64-bit
// changes of the boundary (ZL_GPDraw returns LONG_PTR; the host context
// and text parameters carry pointer-sized values).
#pragma once

#include "interfaces/presentation.h"

#define ZL_PRESENTATION_EXPORT __attribute__((visibility("default")))

extern "C" {

// Presentation plug-in.
ZL_PRESENTATION_EXPORT LONG ZL_GPInit(ISymbolRenderer* renderer, HostContext* context, OptionBag* options,
                                      MarinerSettings** settings);
ZL_PRESENTATION_EXPORT LONG ZL_GPExit(ISymbolRenderer* renderer, HostContext* context, OptionBag* options,
                                      MarinerSettings* settings);
// -1: left out by the scale filter or a draw failed; 0: drawn; any other
// value: the object's class has no class procedure (the object's pointer).
ZL_PRESENTATION_EXPORT LONG_PTR ZL_GPDraw(ISymbolRenderer* renderer, IGeoObject* object, TMapMetrics* metrics,
                                          HostContext* context, OptionBag* options, ULONG cookie,
                                          MarinerSettings* settings);
ZL_PRESENTATION_EXPORT LONG ZL_GPPostInit(void* unused, HostContext* context, OptionBag* options);
ZL_PRESENTATION_EXPORT LONG ZL_GPPostDraw(void* unused1, ISymbolRenderer* renderer, void* unused3,
                                          IGeoObject* object, TMapMetrics* metrics, HostContext* context,
                                          void* unused7, ULONG cookie);
ZL_PRESENTATION_EXPORT LONG ZL_GPPostExit();

// Predicate plug-in.
ZL_PRESENTATION_EXPORT HRESULT ProcessDFPFunction(LONG kind, IGeoObject* object, LONG_PTR argument);
ZL_PRESENTATION_EXPORT HRESULT ProcessDFPCount(LONG kind, USHORT* count);
ZL_PRESENTATION_EXPORT HRESULT ProcessDFPCodes(LONG kind, ULONG capacity, USHORT* codes);
}
