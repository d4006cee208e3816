// A storage of in-memory streams by name, enough for a control's
// persistence through IPersistStorage.
#pragma once

#include <map>
#include <string>

#include "platform/activex.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/memory_stream.h"

namespace testsupport {

// Opening a stream reads it from its start.
class MemoryStorage final : public zl::ComObject<MemoryStorage, IStorage> {
public:
    std::map<std::u16string, ComPtr<zl::MemoryStream>> streams;
    HRESULT CreateStream(LPCOLESTR name, DWORD, DWORD, DWORD, IStream** out) override {
        auto s = zl::MemoryStream::MakeObject();
        streams[name] = s;
        *out = ComPtr<IStream>(static_cast<IStream*>(s.get())).Detach();
        return S_OK;
    }
    HRESULT OpenStream(LPCOLESTR name, void*, DWORD, DWORD, IStream** out) override {
        auto it = streams.find(name);
        if (it == streams.end()) return E_FAIL;
        it->second->Seek(0, STREAM_SEEK_SET, nullptr);
        *out = ComPtr<IStream>(static_cast<IStream*>(it->second.get())).Detach();
        return S_OK;
    }
};

}  // namespace testsupport
