// XObjectInspector: what lies under a pick on the chart.  The host hands it
// picked items (vector chart objects, raster chart plans and notes); the
// inspector lists them with their data set as the first row and shows the
// chosen row's details: attribute rows, textual and pictorial descriptions,
// data set / chart / plan information, or the supplementary information
// hierarchy.  It also formats attributes as text and names producers.
//
// The models (list rows, attribute row model, hierarchy view, loaded
// descriptions) are filled without windows; the control's window holds the
// toolkit components that show them (inspector_window.h), created with the
// window and following the models after every change.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "attribute_rows.h"
#include "control_window.h"
#include "hierarchy.h"
#include "inspector_window.h"
#include "interfaces/almanac_controls.h"
#include "interfaces/almanac_info.h"
#include "platform/connpoint.h"
#include "platform/dispatch.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "producer_list.h"

namespace chartinfo {

// One picked item as the host passes it: {owner, id}.  64-bit: the owner
// pointer widens to 8 bytes, so a record is 24 bytes (20 in the 32-bit form).
struct InspectorEntry {
    IUnknown* owner;
    GUID id;
};
static_assert(sizeof(InspectorEntry) == sizeof(void*) + 16);

inline constexpr HRESULT kInspectorNoList = static_cast<HRESULT>(0x80040007);  // OLE_E_BLANK
inline constexpr DWORD kDataSetRowWord = 5;
inline constexpr DWORD kRowMarkUpdated = 0x80000000u;  // inserted or changed by an update
inline constexpr DWORD kRowMarkManual = 0x40000000u;   // changed by a manual correction

struct InspectorListRow {
    std::string text;
    DWORD word = 0;  // bits 0-29 icon, 30 and 31 marks; 5 for the data set row
};

class ObjectInspector
    : public AlmanacControl<ObjectInspector, zl::DispatchImpl<ObjectInspector, IXObjectInspector>,
                            IXObjectInspectorPages, IHostedControlOptions, IHostedControl,
                            zl::ConnectionPointContainerImpl>,
      public InspectorWindowOwner {
public:
    static const CLSID& ControlClassId() { return CLSID_XObjectInspector; }
    ObjectInspector();
    ~ObjectInspector() override;
    static zl::DispTable DispatchTable();
    static HRESULT HOCode2NameThunk(void* self, zl::DispCall& call);
    static HRESULT GetSelectedObjectThunk(void* self, zl::DispCall& call);
    static HRESULT FormatAttributesThunk(void* self, zl::DispCall& call);

    // Without the window (the object list) SetInfo and AddInfo fail with OLE_E_BLANK.
    HRESULT SetInfo(VARIANT Value) override;
    HRESULT AddInfo(VARIANT Value) override;
    HRESULT get_DataSet(IUnknown** pIGeoDataSet) override;
    HRESULT HOCode2Name(LONG Code, BSTR* reVal, BSTR* pAbbreviation) override;
    HRESULT GetSelectedObject(BSTR* pguid, IUnknown** ppOwner) override;
    HRESULT FormatAttributes(IUnknown* pIGeoDatabase, BSTR pguid, BSTR* pAttributes) override;

    HRESULT get_ListRows(BSTR* pRows) override;
    HRESULT get_Tabs(BSTR* pTabs) override;
    HRESULT get_PageRows(BSTR* pRows) override;
    HRESULT get_Descriptions(BSTR* pText, BSTR* pPicturePath) override;
    HRESULT get_RowCount(LONG* pCount) override;
    HRESULT ChooseRow(LONG row, LONG bDblClk) override;
    HRESULT SelectTab(LONG index) override;

    // Non-zero: the list and the details side by side; zero: stacked.
    HRESULT SetOrientation(LONG orientation) override;
    // A text becomes the date format, anything else converted to an integer
    // the units mode (E_INVALIDARG when it does not).
    HRESULT SetOption(VARIANT option) override;

    // IHostedControl
    HRESULT SetColors(VARIANT colors) override;
    HRESULT SetHostParams(LONG, LONG) override { return S_OK; }
    HRESULT SetFonts(IFont* first, IFont* second, IFont* third) override;
    HRESULT GetPreferredSize(LONG* cx, LONG* cy) override;

    // The frame's accelerator hook: Return, Escape and the page, end, home
    // and arrow keys go to the window with the focus.
    HRESULT ControlAccelerator(MSG* msg) { return zl::ForwardControlKeys(msg, {}); }

    bool sideBySide() const { return sideBySide_; }
    // Chooses a list row: shows its details and fires SelectObject.
    void Choose(size_t row, bool doubleClick);
    // The hierarchy view's action text reaches the inspector here.
    void HierarchyAction(const std::string& text) override;
    void ListRowChosen(int row, bool doubleClick) override;

    const std::vector<InspectorListRow>& listRows() const { return list_; }
    const std::vector<std::string>& tabs() const { return tabs_; }
    const AttributeModel& attributes() const { return model_; }
    AttributeModel& attributes() { return model_; }
    const HierarchyView& hierarchy() const { return hierarchy_; }
    bool showsHierarchy() const { return showsHierarchy_; }
    bool hasText() const { return hasText_; }
    bool hasPicture() const { return hasPicture_; }
    const std::string& text() const { return text_; }
    const std::string& picturePath() const { return picturePath_; }
    // The hosted picture view (null before the window exists) and its zoom step.
    IXPICREPView* pictureView() const { return pictures_ ? pictures_->view() : nullptr; }
    int zoomStep() const { return pictures_ ? pictures_->zoomStep() : 3; }
    // The zoom buttons: in towards step 0 (200%), out towards step 6 (20%).
    void Zoom(bool in);
    const ProducerList& producers() const { return producers_; }
    int chosenRow() const { return chosen_; }

    // The window's components (null before the window exists).
    InspectorRoot* root() const { return root_.get(); }
    ObjectListGrid* listGrid() const { return root_ ? root_->list : nullptr; }
    toolkit::TabContainer* tabContainer() const { return root_ ? root_->details->tabs : nullptr; }
    AttributeGrid* attributeGrid() const { return attributeGrid_; }
    cXPictDescr* pictureDescr() const { return pictures_; }
    cXTextDescr* textDescr() const { return texts_; }
    COITVPanel* hierarchyPanel() const { return root_ ? root_->details->hierarchyPanel : nullptr; }

protected:
    void OnDraw(HDC hdc, const RECT& client) override;
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    HRESULT Fill(const VARIANT& value, bool replace);
    void AddRecord(const InspectorEntry& record, bool skipListed);
    void ShowDetails(size_t index);
    void ShowDetailsModel(size_t index);
    GUID ShownId(size_t index) const;
    void Fire(const std::u16string& guid, IUnknown* owner, LONG doubleClick);

    std::vector<InspectorEntry> entries_;  // parallel to list_; owners hold one reference
    std::vector<ComPtr<IUnknown>> owners_;
    std::vector<InspectorListRow> list_;
    int chosen_ = -1;

    AttributeModel model_;
    HierarchyView hierarchy_;
    bool showsHierarchy_ = false;
    std::vector<std::string> tabs_;
    bool hasText_ = false, hasPicture_ = false;
    std::string text_, picturePath_;
    // The temporary copy of a stored picture behind picturePath_ (Windows form),
    // deleted as soon as the picture is no longer shown.
    std::string pictureCopy_;
    zl::FileIdentity pictureCopyId_{};
    void ForgetPicture();
    // Whether the picture shown is still there to show again: a copy only
    // while its name holds the file made.
    bool PictureStillThere() const;

    void Build();
    void Teardown();
    void Layout();
    // The windows follow the models: list, tabs, pages, hierarchy.
    void SyncList();
    void SyncPages();
    std::unique_ptr<InspectorRoot> root_;
    AttributeGrid* attributeGrid_ = nullptr;  // the pages, owned by the tab container while they are tabs
    cXPictDescr* pictures_ = nullptr;
    cXTextDescr* texts_ = nullptr;
    InspectorFonts fonts_;
    bool busy_ = false;  // held while the tabs are rebuilt

    bool sideBySide_ = true;
    int unitsMode_ = kUnitsMetres;
    std::string dateFormat_ = "dd.MM.yyyy";
    ProducerList producers_;
    zl::ConnectionPoint events_{this, DIID__IXObjectInspectorEvents};
};

}  // namespace chartinfo
