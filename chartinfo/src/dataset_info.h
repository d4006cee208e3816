// Information rows and texts of vector data sets, library data sets and
// raster charts with their plans, for the object inspector's attribute tab
// and for the attribute text handed to the host.
#pragma once

#include <cstring>
#include <string>

#include "attribute_rows.h"
#include "interfaces/chartengine.h"
#include "producer_list.h"

struct ITesselPlan;

namespace chartinfo {

inline constexpr const char* kDefaultDateFormat = "dd.MM.yyyy";

// A database owner that is a library (or has a library behind it).
bool IsLibraryOwner(IUnknown* owner);

// An OLE date through the inspector's date picture; empty when it does not convert.
std::string FormatInfoDate(double date, const std::string& picture);
// A header VARIANT as an information value: integers in decimal ("Undefined"
// when they do not convert), dates by the picture, texts, else "Undefined".
std::string FormatInfoValue(const VARIANT& v, const std::string& picture);

// The rows of the data set of a vector chart object.
void FillVectorDataSetRows(IGeoObject* object, const ProducerList& producers, const std::string& picture,
                           AttributeModel* model);
// The rows of a library data set from its header.
void FillLibraryRows(IGeoDataSet* dataSet, const std::string& picture, AttributeModel* model);
// The rows of a raster plan (and of its notes).
void FillRasterRows(ITesselPlan* plan, const std::string& picture, AttributeModel* model);

// The attribute text (label CR value CR …) of an object, or of a data set
// when the GUID's first eight bytes are zero.  E_INVALIDARG as the host's
// FormatAttributes reports it.
HRESULT FormatAttributeText(IUnknown* database, const std::u16string& guidText, const ProducerList& producers,
                            int unitsMode, const std::string& picture, std::string* text);

// The label of the data set row of a pick record; empty when there is none.
std::string DataSetLabel(IUnknown* owner, const GUID& id);

// The description record of a data set, bounded by the array's size.
struct DataSetDescriptionView {
    std::string bytes;  // the raw record
    template <class T>
    bool Read(size_t offset, T* out) const {
        if (bytes.size() < offset + sizeof(T)) return false;
        std::memcpy(out, bytes.data() + offset, sizeof(T));
        return true;
    }
    std::string Text(size_t offset, size_t width) const;
};
bool ReadDataSetDescription(SAFEARRAY* sa, DataSetDescriptionView* out);

}  // namespace chartinfo
