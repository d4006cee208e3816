// The object inspector's windows (the component tree, the tabs switching
// pages, the picture drawn in its page) and the chart and plan rows of a
// raster item read from records laid out field by field as the raster
// database hands them over.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "chartengine/chartengine.h"
#include "dataset_info.h"
#include "../script_call.h"
#include "inspector_host.h"
#include "interfaces/tessel.h"
#include "platform/commctrl.h"
#include "platform/comobject.h"
#include "platform/gdi.h"
#include "platform/oleauto.h"
#include "platform/guid.h"
#include "platform/owners.h"
#include "testsupport/test_data.h"

namespace chartinfo {
namespace {

const std::string kCell = testsupport::S58Folder() + "/AA400012/AA400012/ENC_ROOT/AA400012.000";

struct Pick {
    ComPtr<IGeoDatabase> db;
    ComPtr<IGeoObject> object;
};

Pick PickOf(const std::string& lnam) {
    Pick p;
    EXPECT_EQ(chartengine::CreateGeoDatabase(nullptr, IGeoDatabase::iid, p.db.put_void()), S_OK);
    zl::Bstr label = zl::Bstr::FromUtf8(kCell);
    EXPECT_EQ(p.db->Initialize(label.get()), S_OK);
    ComPtr<IGeoDataSetIterator> sets;
    ComPtr<IGeoDataSet> ds;
    p.db->CreateDataSetIterator(sets.put());
    sets->NextIGeoDataSet(1, ds.put(), nullptr);
    ComPtr<IGeoObjectIterator> it;
    ds->CreateObjectIterator(it.put());
    it->Reset();
    for (;;) {
        ComPtr<IGeoObject> o;
        ULONG got = 0;
        if (it->Next(1, o.put(), &got) != S_OK) break;
        zl::Variant v;
        if (SUCCEEDED(o->get_Property(GDB_OBJPROP_LNAM, v.put())) && v.vt() == VT_BSTR &&
            zl::BstrToUtf8(v.ptr()->bstrVal) == lnam) {
            p.object = o;
            break;
        }
    }
    return p;
}

HRESULT SetRecord(IXObjectInspector* inspector, IUnknown* owner, const GUID& id) {
    InspectorEntry record{owner, id};
    zl::SafeArray sa = zl::SafeArray::Attach(SafeArrayCreateVector(VT_UI1, 0, sizeof record));
    std::memcpy(sa.get()->pvData, &record, sizeof record);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = sa.get();
    return inspector->SetInfo(v);
}

ComPtr<ObjectInspector> InspectorOnObject(const Pick& p) {
    ComPtr<ObjectInspector> inspector = ActiveInspector();
    GUID id{};
    p.object->get_GUID(&id);
    EXPECT_EQ(SetRecord(inspector.get(), p.db.get(), id), S_OK);
    inspector->Choose(1, false);
    return inspector;
}

bool Visible(toolkit::cXComponent* c) {
    const HWND w = c->getWindow();
    return w != 0 && IsWindowVisible(w);
}

void RepaintHost() {
    RedrawWindow(InspectorHostWindow(), nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    testsupport::Pump();
}

// A click at the middle of a rectangle of a window.
void Click(HWND window, const RECT& r) {
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(window, WM_LBUTTONUP, 0, at);
    testsupport::Pump();
}

// The inspector on a buoy with a picture and no text, its own row chosen.
struct InspectorWindowOnABuoy : ::testing::Test {
    const Pick buoy = PickOf("071200000E090001");
    ComPtr<ObjectInspector> inspector = InspectorOnObject(buoy);
};

TEST(InspectorWindow, WithoutItsWindowTheInspectorHasNoList) {
    ComPtr<ObjectInspector> windowless;
    ASSERT_EQ(ObjectInspector::CreateObject(nullptr, IXObjectInspector::iid, windowless.put_void()), S_OK);
    const Pick p = PickOf("071200000E090001");
    GUID id{};
    p.object->get_GUID(&id);
    EXPECT_EQ(SetRecord(windowless.get(), p.db.get(), id), kInspectorNoList);
    EXPECT_EQ(windowless->SelectTab(0), kInspectorNoList);
}

TEST_F(InspectorWindowOnABuoy, ListTabsAndAttributesLiveInTheControlsWindow) {
    ASSERT_NE(inspector->root(), nullptr);
    EXPECT_EQ(GetParent(inspector->listGrid()->getWindow()), inspector->ControlHwnd());
    ASSERT_EQ(inspector->listGrid()->getRowCount(), 2);
    EXPECT_EQ(std::string(inspector->listGrid()->getCellText(1, 1).c_str()), "Buoy, special purpose/general");
    EXPECT_EQ(inspector->listGrid()->getCurrentRow(), 1);
    toolkit::TabContainer* tabs = inspector->tabContainer();
    ASSERT_EQ(tabs->childCount(), 2);
    EXPECT_EQ(tabs->childAt(0), inspector->attributeGrid());
    EXPECT_EQ(tabs->childAt(1), inspector->pictureDescr());
    EXPECT_EQ(SendMessageA(tabs->tabControl(), TCM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(inspector->attributeGrid()->getRowCount(), int(inspector->attributes().rows.size()));
    EXPECT_TRUE(Visible(inspector->attributeGrid()));
    EXPECT_FALSE(Visible(inspector->pictureDescr()));
    EXPECT_FALSE(Visible(inspector->textDescr()));  // no text: not a tab, hidden
}

TEST_F(InspectorWindowOnABuoy, TabsSwitchPagesBySelectionAndByClick) {
    toolkit::TabContainer* tabs = inspector->tabContainer();
    EXPECT_EQ(inspector->SelectTab(1), S_OK);
    EXPECT_TRUE(Visible(inspector->pictureDescr()));
    EXPECT_FALSE(Visible(inspector->attributeGrid()));
    EXPECT_EQ(inspector->SelectTab(2), E_INVALIDARG);
    RECT tab{};
    ASSERT_TRUE(SendMessageA(tabs->tabControl(), TCM_GETITEMRECT, 0, LPARAM(&tab)));
    Click(tabs->tabControl(), tab);
    EXPECT_TRUE(Visible(inspector->attributeGrid()));
    EXPECT_FALSE(Visible(inspector->pictureDescr()));
}

TEST_F(InspectorWindowOnABuoy, ZoomButtonsFollowTheSteps) {
    // In stops at 200%, out at 20%.
    for (int i = 0; i < 4; ++i) inspector->Zoom(true);
    EXPECT_EQ(inspector->zoomStep(), 0);
    EXPECT_TRUE(inspector->pictureDescr()->zoomIn()->state() & toolkit::kButtonDisabled);
    EXPECT_EQ(inspector->pictureDescr()->steps()->getSelectedIndex(), 0);
    inspector->Zoom(false);
    EXPECT_FALSE(inspector->pictureDescr()->zoomIn()->state() & toolkit::kButtonDisabled);
    zl::Variant zoom;
    ASSERT_EQ(inspector->pictureView()->get_Property(PRV_ZOOMPERCENT, zoom.put()), S_OK);
    EXPECT_EQ(zoom.ptr()->lVal, 150);
}

TEST_F(InspectorWindowOnABuoy, AClickOnTheDataSetRowShowsItsInformationAlone) {
    toolkit::TabContainer* tabs = inspector->tabContainer();
    Click(inspector->listGrid()->getWindow(), inspector->listGrid()->getCellRect(1, 0));
    EXPECT_EQ(inspector->chosenRow(), 0);
    ASSERT_EQ(tabs->childCount(), 1);
    EXPECT_EQ(tabs->childAt(0), inspector->attributeGrid());
    EXPECT_TRUE(Visible(inspector->attributeGrid()));
    EXPECT_FALSE(Visible(inspector->pictureDescr()));
    EXPECT_EQ(inspector->attributeGrid()->getRowCount(), int(inspector->attributes().rows.size()));
}

// A temporary folder of the test's own, so that what it plants and counts
// there meets no other test's copies.
struct OwnTempFolder {
    char folder[32] = "/tmp/inspector_copiesXXXXXX";
    std::string kept;
    bool had = false;
    OwnTempFolder() {
        EXPECT_NE(mkdtemp(folder), nullptr);
        if (const char* old = std::getenv("TMPDIR")) kept = old, had = true;
        setenv("TMPDIR", folder, 1);
    }
    ~OwnTempFolder() {
        if (had) setenv("TMPDIR", kept.c_str(), 1);
        else unsetenv("TMPDIR");
        std::filesystem::remove_all(folder);
    }
};

// Each click on the buoy shows its stored picture from a temporary copy;
// the copy goes as soon as the picture is no longer shown, so the temporary
// folder does not grow by a file a click.
TEST(InspectorWindow, AStoredPictureLeavesNoCopyBehindOnceNotShown) {
    OwnTempFolder temp;
    const char* folder = temp.folder;
    auto files = [&] {
        return std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
    };
    {
        const Pick buoy = PickOf("071200000E090001");
        ComPtr<ObjectInspector> inspector = InspectorOnObject(buoy);
        ASSERT_TRUE(inspector->hasPicture());
        EXPECT_EQ(files(), 1);
        ObjectListGrid* list = inspector->listGrid();
        for (int i = 0; i < 3; ++i) {
            Click(list->getWindow(), list->getCellRect(1, 0));  // the data set row: no picture
            EXPECT_EQ(inspector->chosenRow(), 0);
            EXPECT_EQ(files(), 0) << i;
            Click(list->getWindow(), list->getCellRect(1, 1));  // the buoy again
            EXPECT_EQ(inspector->chosenRow(), 1);
            EXPECT_TRUE(inspector->hasPicture());
            EXPECT_EQ(files(), 1) << i;
            EXPECT_TRUE(std::filesystem::exists(inspector->picturePath()));
        }
        Click(list->getWindow(), list->getCellRect(1, 0));
    }
    EXPECT_EQ(files(), 0);
}

TEST_F(InspectorWindowOnABuoy, TheListGoesAboveOrBesideTheDetails) {
    RECT list{}, details{};
    EXPECT_EQ(inspector->SetOrientation(0), S_OK);
    GetWindowRect(inspector->listGrid()->getWindow(), &list);
    GetWindowRect(inspector->tabContainer()->tabControl(), &details);
    EXPECT_LE(list.bottom, details.top);
    EXPECT_EQ(inspector->SetOrientation(1), S_OK);
    GetWindowRect(inspector->listGrid()->getWindow(), &list);
    GetWindowRect(inspector->tabContainer()->tabControl(), &details);
    EXPECT_LE(list.right, details.left);
}

// A dredged area with an (empty) text file: the text page instead of the picture.
struct InspectorWindowOnAnArea : ::testing::Test {
    ComPtr<ObjectInspector> area = InspectorOnObject(PickOf("071200000D6B0001"));
};

TEST_F(InspectorWindowOnAnArea, ATextFileGivesTheTextPage) {
    ASSERT_EQ(area->tabContainer()->childCount(), 2);
    EXPECT_EQ(area->tabContainer()->childAt(1), area->textDescr());
    EXPECT_EQ(area->SelectTab(1), S_OK);
    EXPECT_TRUE(Visible(area->textDescr()));
}

TEST_F(InspectorWindowOnAnArea, ALongTextScrollsByPagesNeverPastItsEnd) {
    ASSERT_EQ(area->SelectTab(1), S_OK);
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "line " + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
    cXTextDescr* text = area->textDescr();
    text->Show(lines);
    EXPECT_EQ(text->LineCount(), 201);  // the empty rest after the last line end
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(text->control(), SB_VERT, &si));
    EXPECT_EQ(si.nMax, 200);
    ASSERT_GT(int(si.nPage), 5);
    SendMessageA(text->control(), WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(text->firstLine, int(si.nPage));
    SendMessageA(text->control(), WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(text->firstLine, int(si.nPage) - 1);
    SendMessageA(text->control(), WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(text->firstLine, 201 - int(si.nPage));
}

// The host's loop: the active control is offered each message first.
void HostLoop(ObjectInspector* inspector) {
    ComPtr<IOleInPlaceActiveObject> active = ComPtr<IUnknown>(static_cast<IXObjectInspector*>(inspector))
                                                 .as<IOleInPlaceActiveObject>();
    MSG m{};
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
        if (active && active->TranslateAccelerator(&m) == S_OK) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

// The text page as a user reads a long, wide text: a click gives it the
// focus, the page and arrow keys through the host's loop scroll it, and its
// horizontal bar moves the text sideways.
TEST_F(InspectorWindowOnAnArea, TheTextScrollsBothWaysByKeysAndBars) {
    ASSERT_EQ(area->SelectTab(1), S_OK);
    std::string lines;
    for (int i = 0; i < 120; ++i) lines += "line " + std::to_string(i) + (i == 3 ? std::string(400, 'w') : "") + "\r\n";
    cXTextDescr* text = area->textDescr();
    text->Show(lines);
    RepaintHost();
    const HWND edit = text->control();
    SCROLLINFO v{sizeof v, SIF_ALL, 0, 0, 0, 0, 0}, h{sizeof h, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(edit, SB_VERT, &v));
    ASSERT_TRUE(GetScrollInfo(edit, SB_HORZ, &h));
    ASSERT_GT(int(v.nPage), 2);
    EXPECT_GT(h.nMax, int(h.nPage));  // the widest line is wider than the view
    EXPECT_GT(int(h.nPage), 0);
    EXPECT_TRUE(GetWindowLongA(edit, GWL_STYLE) & WS_HSCROLL);
    zl::input::Reset();
    zl::input::Click(edit, 20, 20);
    testsupport::Pump();
    EXPECT_EQ(GetFocus(), edit);
    struct Step {
        UINT key;
        int line, column;  // where the view stands after it; -1: greater than 0
    } steps[] = {{VK_NEXT, int(v.nPage), 0}, {VK_DOWN, int(v.nPage) + 1, 0}, {VK_UP, int(v.nPage), 0},
                 {VK_PRIOR, 0, 0},           {VK_RIGHT, 0, -1}};
    for (const Step& k : steps) {
        PostMessageA(GetFocus(), WM_KEYDOWN, k.key, 1);
        PostMessageA(GetFocus(), WM_KEYUP, k.key, LPARAM(0xC0000001));
        HostLoop(area.get());
        EXPECT_EQ(text->firstLine, k.line) << k.key;
        if (k.column < 0) EXPECT_GT(text->firstColumn, 0) << k.key;
        else EXPECT_EQ(text->firstColumn, k.column) << k.key;
    }
    EXPECT_EQ(GetScrollPos(edit, SB_HORZ), text->firstColumn);
    // The horizontal bar's right arrow, then its left one.
    RECT rc{};
    GetClientRect(edit, &rc);
    const int bar = GetSystemMetrics(SM_CYHSCROLL);
    const int before = text->firstColumn;
    zl::input::Click(edit, rc.right - 4, rc.bottom + bar / 2);
    testsupport::Pump();
    EXPECT_GT(text->firstColumn, before);
    zl::input::Click(edit, 4, rc.bottom + bar / 2);
    zl::input::Click(edit, 4, rc.bottom + bar / 2);
    testsupport::Pump();
    EXPECT_LE(text->firstColumn, before);
}

// The zoom list of the picture page taken by the mouse: the dropped list is
// whole above the page and the click picks the step.
TEST_F(InspectorWindowOnABuoy, TheZoomListIsPickedByMouse) {
    ASSERT_EQ(inspector->SelectTab(1), S_OK);
    RepaintHost();
    const HWND box = inspector->pictureDescr()->steps()->getWindow();
    RECT r{};
    GetClientRect(box, &r);
    zl::input::Reset();
    zl::input::Click(box, r.right - 8, 8);
    testsupport::Pump();
    ASSERT_EQ(SendMessageA(box, CB_GETDROPPEDSTATE, 0, 0), TRUE);
    RECT list{};
    ASSERT_EQ(SendMessageA(box, CB_GETDROPPEDCONTROLRECT, 0, LPARAM(&list)), TRUE);
    const int item = (list.bottom - list.top - 2) / cXPictDescr::kZoomSteps;
    ASSERT_GT(item, 0);
    POINT fifty{(list.left + list.right) / 2, list.top + 1 + 5 * item + item / 2};  // "50%"
    ScreenToClient(box, &fifty);
    zl::input::Click(box, fifty.x, fifty.y);
    testsupport::Pump();
    EXPECT_EQ(SendMessageA(box, CB_GETDROPPEDSTATE, 0, 0), FALSE);
    EXPECT_EQ(inspector->pictureDescr()->steps()->getSelectedIndex(), 5);
    EXPECT_EQ(inspector->zoomStep(), 5);
    zl::Variant zoom;
    ASSERT_EQ(inspector->pictureView()->get_Property(PRV_ZOOMPERCENT, zoom.put()), S_OK);
    EXPECT_EQ(zoom.ptr()->lVal, 50);
}

// Distinct colours over a grid of points of the window's client area.
std::set<COLORREF> Colours(HWND window, int step) {
    RECT rc{};
    GetClientRect(window, &rc);
    const HDC dc = GetDC(window);
    std::set<COLORREF> colours;
    for (int y = 0; y < rc.bottom; y += step)
        for (int x = 0; x < rc.right; x += step) colours.insert(GetPixel(dc, x, y));
    ReleaseDC(window, dc);
    return colours;
}

HWND PictureWindow(ObjectInspector* inspector) {
    ComPtr<IOleInPlaceObject> inPlace = ComPtr<IUnknown>(inspector->pictureView()).as<IOleInPlaceObject>();
    HWND window = 0;
    if (inPlace) inPlace->GetWindow(&window);
    return window;
}

TEST(InspectorWindow, ThePictureIsDrawnInItsPage) {
    ComPtr<ObjectInspector> inspector = InspectorOnObject(PickOf("071200000E090001"));
    ASSERT_TRUE(inspector->hasPicture());
    const HWND picture = PictureWindow(inspector.get());
    ASSERT_NE(picture, HWND(0));
    EXPECT_FALSE(IsWindowVisible(picture));  // its page is not the shown one
    ASSERT_EQ(inspector->SelectTab(1), S_OK);
    RepaintHost();
    ASSERT_TRUE(IsWindowVisible(picture));
    RECT rc{};
    GetClientRect(picture, &rc);
    EXPECT_GT(rc.right, 200);
    EXPECT_GT(rc.bottom, 200);
    // The chart picture: many colours, where an empty view has one or two.
    const std::set<COLORREF> shown = Colours(picture, 7);
    EXPECT_GE(shown.size(), 6u);
    // Another object without a picture leaves the page out and the view hidden.
    ComPtr<ObjectInspector> other = InspectorOnObject(PickOf("071200000DA00001"));
    EXPECT_FALSE(other->hasPicture());
    EXPECT_EQ(other->SelectTab(1), E_INVALIDARG);
    EXPECT_FALSE(IsWindowVisible(PictureWindow(other.get())));
}

// Zoomed out, the picture page shows its background beside and below the
// picture, not what the larger picture left there.
TEST(InspectorWindow, ThePicturePageShowsItsBackgroundOutsideThePicture) {
    ComPtr<ObjectInspector> inspector = InspectorOnObject(PickOf("071200000E090001"));
    ASSERT_TRUE(inspector->hasPicture());
    ASSERT_EQ(inspector->SelectTab(1), S_OK);
    RepaintHost();
    const HWND picture = PictureWindow(inspector.get());
    RECT rc{};
    GetClientRect(picture, &rc);
    const COLORREF background = GetSysColor(COLOR_WINDOW);
    // The colours of the page's lower right quarter.
    auto corner = [&] {
        const HDC dc = GetDC(picture);
        std::set<COLORREF> colours;
        for (int y = rc.bottom / 2; y < rc.bottom; y += 5)
            for (int x = rc.right / 2; x < rc.right; x += 5) colours.insert(GetPixel(dc, x, y));
        ReleaseDC(picture, dc);
        return colours;
    };
    for (int i = 0; i < cXPictDescr::kZoomSteps; ++i) inspector->Zoom(true);
    testsupport::Pump();
    ASSERT_GE(corner().size(), 3u) << "at 200 % the picture fills the page";
    for (int i = 0; i < cXPictDescr::kZoomSteps; ++i) inspector->Zoom(false);
    ASSERT_EQ(inspector->zoomStep(), cXPictDescr::kZoomSteps - 1);
    testsupport::Pump();
    EXPECT_EQ(corner(), std::set<COLORREF>{background});
}

// A script reads the chosen row and an object's attribute text through
// variables passed by reference.
TEST_F(InspectorWindowOnABuoy, ScriptsReadTheChosenObjectAndItsAttributes) {
    ComPtr<IDispatch> d = inspector.as<IDispatch>();
    ASSERT_TRUE(d);
    GUID id{};
    buoy.object->get_GUID(&id);
    const std::string guid = zl::GuidToString(id);
    VARIANT out[2] = {};
    EXPECT_EQ(scripttest::IdOf(d.get(), u"getselectedobject"), 5);
    ASSERT_EQ(scripttest::Invoke(d.get(), 5, DISPATCH_METHOD, {scripttest::Ref(&out[0]), scripttest::Ref(&out[1])}),
              S_OK);
    ASSERT_EQ(out[0].vt, VT_BSTR);
    EXPECT_EQ(zl::BstrToUtf8(out[0].bstrVal), guid);
    ASSERT_EQ(out[1].vt, VT_UNKNOWN);
    ComPtr<IUnknown> owner, expected;
    out[1].punkVal->QueryInterface(IUnknown::iid, owner.put_void());
    buoy.db->QueryInterface(IUnknown::iid, expected.put_void());
    EXPECT_EQ(owner.get(), expected.get());
    // Typed references are written too; a value where a reference belongs is refused.
    BSTR text = nullptr;
    IUnknown* unknown = nullptr;
    VARIANT byText, byUnknown;
    VariantInit(&byText);
    byText.vt = VT_BYREF | VT_BSTR;
    byText.pbstrVal = &text;
    VariantInit(&byUnknown);
    byUnknown.vt = VT_BYREF | VT_UNKNOWN;
    byUnknown.ppunkVal = &unknown;
    EXPECT_EQ(scripttest::Invoke(d.get(), 5, DISPATCH_METHOD, {byText, byUnknown}), S_OK);
    EXPECT_EQ(zl::BstrToUtf8(text), guid);
    EXPECT_NE(unknown, nullptr);
    if (unknown) unknown->Release();
    SysFreeString(text);
    EXPECT_EQ(scripttest::Invoke(d.get(), 5, DISPATCH_METHOD, {scripttest::I2(0), scripttest::Ref(&out[1])}),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(scripttest::Invoke(d.get(), 5, DISPATCH_METHOD, {scripttest::Ref(&out[0])}), DISP_E_BADPARAMCOUNT);

    EXPECT_EQ(scripttest::IdOf(d.get(), u"FormatAttributes"), 6);
    ASSERT_EQ(scripttest::Invoke(d.get(), 6, DISPATCH_METHOD,
                                 {scripttest::Unk(buoy.db.get()), scripttest::Str(guid), scripttest::Ref(&out[0])}),
              S_OK);
    ASSERT_EQ(out[0].vt, VT_BSTR);
    EXPECT_NE(zl::BstrToUtf8(out[0].bstrVal).find("Colour\ryellow\r"), std::string::npos);
    for (VARIANT& v : out) VariantClear(&v);
}

// The host deactivates and reactivates the control: the new window's picture
// page shows the picture again; a picture gone meanwhile loses its tab, even
// when another program's file has taken the copy's name in the temporary
// folder, which is then neither shown nor deleted.
TEST(InspectorWindow, ReactivationReloadsThePicture) {
    OwnTempFolder temp;
    ComPtr<ObjectInspector> inspector = InspectorOnObject(PickOf("071200000E090001"));
    ASSERT_TRUE(inspector->hasPicture());
    auto reactivate = [&] {
        ASSERT_EQ(inspector.as<IOleInPlaceObject>()->InPlaceDeactivate(), S_OK);
        EXPECT_EQ(inspector->ControlHwnd(), HWND(0));
        const RECT rc{0, 0, kHostWidth, kHostHeight};
        ASSERT_EQ(inspector.as<IOleObject>()->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0,
                                                     InspectorHostWindow(), &rc),
                  S_OK);
        testsupport::Pump();
    };
    reactivate();
    ASSERT_TRUE(inspector->hasPicture());
    ASSERT_EQ(inspector->SelectTab(1), S_OK);
    RepaintHost();
    const HWND picture = PictureWindow(inspector.get());
    ASSERT_TRUE(IsWindowVisible(picture));
    EXPECT_GE(Colours(picture, 7).size(), 6u) << "the picture, not the failure text";

    // Another program's copy of the same picture under the name.
    const std::string copy = inspector->picturePath();
    std::filesystem::remove(copy);
    std::filesystem::copy_file(testsupport::S58Folder() + "/AA400012/AA400012/ENC_ROOT/AA400B.TIF", copy);
    const auto size = std::filesystem::file_size(copy);
    reactivate();
    EXPECT_FALSE(inspector->hasPicture());
    EXPECT_EQ(inspector->tabs(), std::vector<std::string>{"Attributes"});
    EXPECT_EQ(inspector->SelectTab(1), E_INVALIDARG);
    // An object without a picture: the inspector lets go of its copy.
    const Pick other = PickOf("071200000DA00001");
    GUID id{};
    other.object->get_GUID(&id);
    ASSERT_EQ(SetRecord(inspector.get(), other.db.get(), id), S_OK);
    inspector->Choose(1, false);
    EXPECT_TRUE(inspector->picturePath().empty());
    ASSERT_TRUE(std::filesystem::exists(copy)) << "another program's file is not the inspector's to delete";
    EXPECT_EQ(std::filesystem::file_size(copy), size);
    std::filesystem::remove(copy);
}

// --- raster chart and plan rows -------------------------------------------------------

class FakeDictionary : public zl::ComObject<FakeDictionary, ITesselDictionary> {
public:
    HRESULT get_Codes(LONG, VARIANT*) override { return E_NOTIMPL; }
    HRESULT get_DisplayString(LONG topic, LONG code, BSTR* out) override {
        const char* text = topic == 1 && code == ('G' | 'B' << 8) ? "United Kingdom"
                           : topic == 2 && code == 'M'              ? "Metres"
                                                                    : nullptr;
        if (!text) return E_INVALIDARG;
        *out = zl::Bstr::FromAnsi(text).Detach();
        return S_OK;
    }
    HRESULT get_ShortcutString(LONG, LONG, BSTR*) override { return E_INVALIDARG; }
};

// Bytes as the raster database hands a record over: one element of the record's size.
void Record(const std::string& bytes, VARIANT* out) {
    SAFEARRAY* sa = nullptr;
    SafeArrayAllocDescriptor(1, &sa);
    sa->cbElements = ULONG(bytes.size());
    sa->rgsabound[0].cElements = 1;
    SafeArrayAllocData(sa);
    std::memcpy(sa->pvData, bytes.data(), bytes.size());
    VariantInit(out);
    out->vt = VT_ARRAY;
    out->parray = sa;
}

class FakeChart : public zl::ComObject<FakeChart, ITesselChart> {
public:
    std::string header;
    bool updated = true;
    ComPtr<FakeDictionary> database = FakeDictionary::MakeObject();
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT get_Owner(IUnknown** owner) override {
        *owner = static_cast<ITesselDictionary*>(database.get());
        (*owner)->AddRef();
        return S_OK;
    }
    HRESULT get_Description(VARIANT* out) override { return Record(header, out), S_OK; }
    HRESULT get_Metrics(VARIANT*) override { return E_NOTIMPL; }
    HRESULT get_PlansNumber(LONG*) override { return E_NOTIMPL; }
    HRESULT GetPlanByIndex(LONG, IUnknown**) override { return E_NOTIMPL; }
    HRESULT get_PalettesNumber(LONG*) override { return E_NOTIMPL; }
    HRESULT GetPaletteByIndex(LONG, IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetPaletteByType(LONG, IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetRaster(LONG, LONG, LONG, LONG, LONG, LONG, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetVolume(LONG, IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetSiblingPlans(LONG, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetUpdatedTiles(VARIANT* out) override {
        VariantInit(out);
        if (updated) {
            out->vt = VT_I4;
            out->lVal = 1;
        }
        return S_OK;
    }
    HRESULT GetPlanByPoint(LONG, LONG, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT get_ChartID(BSTR*) override { return E_NOTIMPL; }
};

class FakePlan : public zl::ComObject<FakePlan, ITesselPlan> {
public:
    std::string description;
    ComPtr<FakeChart> chart = FakeChart::MakeObject();
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT get_Owner(IUnknown** owner) override {
        *owner = static_cast<ITesselChart*>(chart.get());
        (*owner)->AddRef();
        return S_OK;
    }
    HRESULT get_PlanIndex(LONG*) override { return E_NOTIMPL; }
    HRESULT get_SubPlansNumber(LONG*) override { return E_NOTIMPL; }
    HRESULT get_Description(LONG, VARIANT* out) override { return Record(description, out), S_OK; }
    HRESULT get_Metrics(LONG, VARIANT*) override { return E_NOTIMPL; }
    HRESULT get_TestPoints(LONG, VARIANT*) override { return E_NOTIMPL; }
    HRESULT get_Coefficients(LONG, LONG, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetPlanNotes(VARIANT*) override { return E_NOTIMPL; }
    HRESULT Geo2Map(LONG, LONG, double, double, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT Map2Geo(LONG, LONG, LONG, LONG, double*, double*) override { return E_NOTIMPL; }
    HRESULT get_Scale(LONG*) override { return E_NOTIMPL; }
    HRESULT RectInCover(double, double, double, double) override { return E_NOTIMPL; }
};

template <class T>
void Put(std::string* record, size_t at, T value) {
    std::memcpy(record->data() + at, &value, sizeof value);
}

void PutText(std::string* record, size_t at, const char* text) { std::memcpy(record->data() + at, text, std::strlen(text) + 1); }

// The chart header record (756 bytes): its first 183 bytes are the chart's
// catalogue record (code, ChartID, four dates, INT number text, title, NtoM
// year and number, plan count, data volume, scale, depth units code), then
// the header's own fields (header date, edition, the NtoM year and number on
// the image, ...).
std::string ChartHeader() {
    std::string h(756, '\0');
    Put<uint32_t>(&h, 0, 'G' | 'B' << 8);
    PutText(&h, 4, "GB1234A");
    Put(&h, 13, 37636.0);  // 2003-01-15: raster chart issue
    Put(&h, 21, 37773.0);  // 2003-06-01: latest correction issue
    Put(&h, 29, 37631.0);  // 2003-01-10: notes file .N00 issue
    Put(&h, 37, 38352.0);
    PutText(&h, 45, "1234");
    PutText(&h, 51, "Approaches to Harbour");
    Put<uint32_t>(&h, 152, 2003);
    Put<uint32_t>(&h, 156, 42);
    Put<int32_t>(&h, 160, 2);
    PutText(&h, 164, "VOLUME01");
    Put<int32_t>(&h, 175, 25000);
    Put<uint32_t>(&h, 179, 'M');
    Put(&h, 183, 37631.0);
    PutText(&h, 191, "ED001");
    Put<uint32_t>(&h, 197, 2004);
    Put<uint32_t>(&h, 201, 7);
    return h;
}

// The plan description record (320 bytes): the plan's catalogue part (code,
// ChartID, date, plan number, scale, code, title), then the frame's dates.
std::string PlanDescription() {
    std::string p(320, '\0');
    Put<uint32_t>(&p, 0, 'G' | 'B' << 8);
    PutText(&p, 4, "GB1234A");
    Put(&p, 13, 1.7976931348623157e308);
    Put<int32_t>(&p, 21, 0);
    Put<int32_t>(&p, 25, 50000);
    Put<uint32_t>(&p, 29, 'P');
    PutText(&p, 33, "Main plan");
    Put(&p, 134, 37631.0);  // 2003-01-10
    Put(&p, 142, 37672.0);  // 2003-02-20
    return p;
}

std::vector<std::string> RasterRows(FakePlan* plan) {
    AttributeModel m;
    FillRasterRows(plan, kDefaultDateFormat, &m);
    std::vector<std::string> rows;
    for (const ModelRow& r : m.rows) rows.push_back(r.master);
    return rows;
}

TEST(RasterRows, FieldsAtTheirOffsetsOfTheRecords) {
    ComPtr<FakePlan> plan = FakePlan::MakeObject();
    plan->description = PlanDescription();
    plan->chart->header = ChartHeader();
    const std::vector<std::string> all = {"Chart Number: GB1234A",
                                          "Plan Title: Main plan",
                                          "Scale: 50000",
                                          "Country: United Kingdom",
                                          "File Issue Date: 10.01.2003",
                                          "Edition Date: 20.02.2003",
                                          "Raster chart issue date: 15.01.2003",
                                          "File issue date of .N00 file: 10.01.2003",
                                          "Latest correction issue date: 01.06.2003",
                                          "Latest NM: NM No 42 of 2003",
                                          "Latest NM on image: NM No 7 of 2004",
                                          "Depth units: Metres",
                                          "INT number: 1234"};
    EXPECT_EQ(RasterRows(plan.get()), all);
    // A chart without updated tiles: no correction date and no latest notice.
    plan->chart->updated = false;
    std::vector<std::string> without = all;
    without.erase(without.begin() + 8, without.begin() + 10);
    EXPECT_EQ(RasterRows(plan.get()), without);
}

TEST(RasterRows, ShortRecordsGiveOnlyTheFieldsTheyReach) {
    ComPtr<FakePlan> plan = FakePlan::MakeObject();
    plan->description = PlanDescription().substr(0, 30);  // chart number and scale, no title
    plan->chart->header = ChartHeader().substr(0, 100);    // the dates and the INT number
    const std::vector<std::string> want = {"Chart Number: GB1234A",
                                           "Scale: 50000",
                                           "Country: United Kingdom",
                                           "Raster chart issue date: 15.01.2003",
                                           "File issue date of .N00 file: 10.01.2003",
                                           "Latest correction issue date: 01.06.2003",
                                           "INT number: 1234"};
    EXPECT_EQ(RasterRows(plan.get()), want);
    // Texts without their terminating zero stop at the field's width.
    std::string header = ChartHeader();
    std::memcpy(header.data() + 45, "123456789", 9);
    plan->chart->header = header;
    const std::vector<std::string> rows = RasterRows(plan.get());
    EXPECT_EQ(rows.back(), "INT number: 123456");
}

}  // namespace
}  // namespace chartinfo
