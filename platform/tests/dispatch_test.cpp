// The table-driven IDispatch: names, argument order and conversion, result
// values, property get/put and the errors of Invoke.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/comobject.h"
#include "platform/dispatch.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace {

// The interface Ship implements. Label, the get_/put_ pair for Speed, get_Anchored and Fail are
// reached by DISPID through Ship's table.
struct IShip : IDispatch {
    ZL_IID(0x2B7D4E10, 0x6A35, 0x4C21, 0xA1, 0x0E, 0x3F, 0x42, 0x55, 0x60, 0x71, 0x01);
    virtual HRESULT Label(BSTR name, LONG number, BSTR* label) = 0;
    virtual HRESULT get_Speed(double* knots) = 0;
    virtual HRESULT put_Speed(double knots) = 0;
    virtual HRESULT get_Anchored(VARIANT_BOOL* anchored) = 0;
    virtual HRESULT Fail() = 0;
};

// DispatchImpl answers IDispatch from DispatchTable. Each entry maps a name and DISPID for one
// invoke flag, so Speed appears twice under DISPID 2: once as a get and once as a put. An entry
// either wraps a member with DispMethod or points at a static thunk that takes a DispCall. The
// Steer entry also lists its parameter names, which GetIDsOfNames resolves for named arguments.
class Ship : public zl::ComObject<Ship, zl::DispatchImpl<Ship, IShip>> {
public:
    static zl::DispTable DispatchTable() {
        // Static, so the array outlives the call and the returned DispTable can still refer to it.
        static const zl::DispEntry table[] = {
            {"Label", 1, DISPATCH_METHOD, zl::DispMethod<&Ship::Label>()},
            {"Speed", 2, DISPATCH_PROPERTYGET, zl::DispMethod<&Ship::get_Speed>()},
            {"Speed", 2, DISPATCH_PROPERTYPUT, zl::DispMethod<&Ship::put_Speed>()},
            {"Anchored", 3, DISPATCH_PROPERTYGET, zl::DispMethod<&Ship::get_Anchored>()},
            {"Fail", 4, DISPATCH_METHOD, zl::DispMethod<&Ship::Fail>()},
            {"Sum", 5, DISPATCH_METHOD, &Ship::SumThunk},
            {"Berth", 6, DISPATCH_METHOD, &Ship::BerthThunk},
            {"Steer", 7, DISPATCH_METHOD, zl::DispMethod<&Ship::Steer>(), "course,knots,note"},
            {"Flag", 8, DISPATCH_METHOD, zl::DispMethod<&Ship::Flag>()},
        };
        return table;
    }
    // Joins the name, a hyphen and the last decimal digit of number. For example, "Aurora" and 12
    // give "Aurora-2". A null name counts as empty.
    HRESULT Label(BSTR name, LONG number, BSTR* label) override {
        const std::u16string text = std::u16string(name ? name : u"") + u"-" +
                                    std::u16string(1, char16_t(u'0' + number % 10));
        *label = SysAllocString(text.c_str());
        return S_OK;
    }
    HRESULT get_Speed(double* knots) override {
        *knots = speed_;
        return S_OK;
    }
    HRESULT put_Speed(double knots) override {
        // A negative speed is refused. Through Invoke with an EXCEPINFO, this surfaces as
        // DISP_E_EXCEPTION.
        if (knots < 0) return E_INVALIDARG;
        speed_ = knots;
        return S_OK;
    }
    HRESULT get_Anchored(VARIANT_BOOL* anchored) override {
        *anchored = speed_ == 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Fail() override { return E_FAIL; }
    // A hand-written thunk: any number of values, summed.
    static HRESULT SumThunk(void*, zl::DispCall& call) {
        double total = 0;
        // Converts each argument to double in turn and returns the first conversion failure
        // unchanged. For example, 1, "2.5" and 4 sum to 7.5.
        for (UINT i = 0; i < call.Count(); ++i) {
            double v;
            if (HRESULT hr = call.GetDouble(i, &v); FAILED(hr)) return hr;
            total += v;
        }
        // The result is checked for null because a caller may pass no result VARIANT.
        if (call.Result()) {
            call.Result()->vt = VT_R8;
            call.Result()->dblVal = total;
        }
        return S_OK;
    }

    // The three arguments as "course/knots/note" (an omitted note: "-").
    HRESULT Steer(LONG course, double knots, VARIANT note, BSTR* text) {
        // int() truncates knots, so 12.0 prints as "12".
        std::string t = std::to_string(course) + "/" + std::to_string(int(knots)) + "/";
        // An omitted note arrives as VT_ERROR and prints "-". Any type other than BSTR or VT_ERROR
        // prints "?".
        t += note.vt == VT_BSTR ? zl::BstrToUtf8(note.bstrVal) : note.vt == VT_ERROR ? "-" : "?";
        *text = zl::Bstr::FromUtf8(t).Detach();
        return S_OK;
    }
    // The flag as it arrived.
    HRESULT Flag(VARIANT_BOOL on, LONG* seen) {
        *seen = on;
        return S_OK;
    }
    // A hand-written thunk with two [out] values: the berth number and the depth.
    static HRESULT BerthThunk(void*, zl::DispCall& call) {
        // Insists on exactly two arguments before writing either one. PutOut indexes them in
        // declaration order, so index 0 is the berth, which is DISPPARAMS index 1.
        if (HRESULT hr = call.Expect(2); FAILED(hr)) return hr;
        // If the berth cannot be written, the thunk returns before touching the depth.
        if (HRESULT hr = call.PutOut(0, LONG(17)); FAILED(hr)) return hr;
        return call.PutOut(1, 8.5);
    }

private:
    double speed_ = 0;
};

VARIANT Long(LONG v) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_I4;
    r.lVal = v;
    return r;
}
// Allocates a BSTR. The Invoke helper clears its arguments, which frees it.
VARIANT Text(const char16_t* s) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_BSTR;
    r.bstrVal = SysAllocString(s);
    return r;
}

// Invokes with the arguments given first-to-last (stored last-first).
struct Call {
    HRESULT hr;
    VARIANT result;
    UINT argErr;
    EXCEPINFO excep;
};
// Reverses the arguments because DISPPARAMS stores positional arguments last-first. With namedPut
// set, the single argument is named DISPID_PROPERTYPUT, as a property put requires. args is a
// shallow copy, so clearing it frees strings that the caller's VARIANTs still point at; they must
// not be used again.
Call Invoke(IDispatch* d, DISPID id, WORD flags, std::vector<VARIANT> args, bool namedPut = false) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), namedPut ? &put : nullptr, UINT(reversed.size()), namedPut ? 1u : 0u};
    Call c{};
    VariantInit(&c.result);
    // Preset so a test can tell whether Invoke named an argument.
    c.argErr = 0xFFFF;
    c.hr = d->Invoke(id, GUID_NULL, 0x400, flags, &params, &c.result, &c.excep, &c.argErr);
    for (VARIANT& v : reversed) VariantClear(&v);
    return c;
}

TEST(Dispatch, NamesAreFoundWithoutRegardToCase) {
    auto ship = Ship::MakeObject();
    struct Case {
        const char16_t* name;
        HRESULT hr;
        DISPID id;
    };
    // Lookup ignores case, so "SPEED" finds 2. An unknown name gets DISP_E_UNKNOWNNAME and has
    // DISPID_UNKNOWN written into its slot.
    const Case cases[] = {
        {u"Label", S_OK, 1}, {u"SPEED", S_OK, 2}, {u"anchored", S_OK, 3}, {u"Rudder", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN}};
    for (const Case& c : cases) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
        DISPID id = 99;
        EXPECT_EQ(ship->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), c.hr);
        EXPECT_EQ(id, c.id);
    }
    // The second name would be a parameter of Label. Label's entry lists no parameter names, so
    // that slot is DISPID_UNKNOWN while ids[0] is still filled.
    LPOLESTR two[] = {const_cast<LPOLESTR>(u"Label"), const_cast<LPOLESTR>(u"name")};
    DISPID ids[2];
    EXPECT_EQ(ship->GetIDsOfNames(GUID_NULL, two, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    // Any riid other than GUID_NULL is refused.
    EXPECT_EQ(ship->GetIDsOfNames(IShip::iid, two, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);
}

TEST(Dispatch, ArgumentsInDeclarationOrderWithConversion) {
    auto ship = Ship::MakeObject();
    // "12" converts to LONG 12; the label shows the order was kept.
    Call c = Invoke(ship.get(), 1, DISPATCH_METHOD, {Text(u"Aurora"), Text(u"12")});
    ASSERT_EQ(c.hr, S_OK);
    ASSERT_EQ(c.result.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(c.result.bstrVal), u"Aurora-2");
    VariantClear(&c.result);

    // A number converts to BSTR too.
    c = Invoke(ship.get(), 1, DISPATCH_METHOD, {Long(5), Long(3)});
    ASSERT_EQ(c.hr, S_OK);
    EXPECT_EQ(std::u16string(c.result.bstrVal), u"5-3");
    VariantClear(&c.result);

    // "2.5" converts to double alongside the two longs, giving 1 + 2.5 + 4.
    c = Invoke(ship.get(), 5, DISPATCH_METHOD, {Long(1), Text(u"2.5"), Long(4)});
    ASSERT_EQ(c.hr, S_OK);
    EXPECT_EQ(c.result.vt, VT_R8);
    EXPECT_DOUBLE_EQ(c.result.dblVal, 7.5);
}

TEST(Dispatch, InvokeErrors) {
    auto ship = Ship::MakeObject();
    struct Case {
        const char* what;
        DISPID id;
        WORD flags;
        std::vector<VARIANT> args;
        HRESULT hr;
        UINT argErr;
    };
    std::vector<Case> cases;
    // argErr stays at 0xFFFF in every case except the conversion failures, which point at one
    // argument.
    cases.push_back({"unknown DISPID", 42, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, 0xFFFF});
    // DISPID 3 has only a get entry, so a put finds no member rather than a wrong argument count.
    cases.push_back({"get-only member put", 3, DISPATCH_PROPERTYPUT, {Long(1)}, DISP_E_MEMBERNOTFOUND, 0xFFFF});
    cases.push_back({"too few", 1, DISPATCH_METHOD, {Text(u"x")}, DISP_E_BADPARAMCOUNT, 0xFFFF});
    cases.push_back({"too many", 4, DISPATCH_METHOD, {Long(1)}, DISP_E_BADPARAMCOUNT, 0xFFFF});
    // The second argument (DISPPARAMS index 0) does not convert to LONG.
    cases.push_back({"mismatch", 1, DISPATCH_METHOD, {Text(u"x"), Text(u"many")}, DISP_E_TYPEMISMATCH, 0});
    // The arguments are stored as [1, "x"], so the failing "x" is DISPPARAMS index 1.
    cases.push_back({"mismatch first", 5, DISPATCH_METHOD, {Text(u"x"), Long(1)}, DISP_E_TYPEMISMATCH, 1});
    for (Case& c : cases) {
        Call r = Invoke(ship.get(), c.id, c.flags, c.args);
        EXPECT_EQ(r.hr, c.hr) << c.what;
        EXPECT_EQ(r.argErr, c.argErr) << c.what;
    }
    // With an EXCEPINFO present, the member's E_FAIL comes back as DISP_E_EXCEPTION, with the
    // failure code kept in scode.
    Call failed = Invoke(ship.get(), 4, DISPATCH_METHOD, {});
    EXPECT_EQ(failed.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(failed.excep.scode, E_FAIL);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(ship->Invoke(4, GUID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), E_FAIL)
        << "without an EXCEPINFO the member's own failure";
    EXPECT_EQ(ship->Invoke(4, IShip::iid, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
}

TEST(Dispatch, PropertyGetAndPut) {
    auto ship = Ship::MakeObject();
    // The named DISPID_PROPERTYPUT marks the value of the put, and "12.5" converts to double.
    Call put = Invoke(ship.get(), 2, DISPATCH_PROPERTYPUT, {Text(u"12.5")}, true);
    EXPECT_EQ(put.hr, S_OK);
    EXPECT_EQ(put.result.vt, VT_EMPTY) << "a put returns nothing";
    // A script's bare read sends PROPERTYGET and METHOD together, and this reaches the get entry.
    Call get = Invoke(ship.get(), 2, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {});
    EXPECT_EQ(get.hr, S_OK);
    EXPECT_EQ(get.result.vt, VT_R8);
    EXPECT_DOUBLE_EQ(get.result.dblVal, 12.5);
    Call anchored = Invoke(ship.get(), 3, DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(anchored.result.vt, VT_BOOL);
    EXPECT_EQ(anchored.result.boolVal, VARIANT_FALSE);

    // Named arguments other than the put value are refused.
    VARIANT v = Long(3);
    DISPID named = 7;
    // A named DISPID other than DISPID_PROPERTYPUT is refused, even on a put.
    DISPPARAMS params{&v, &named, 1, 1};
    EXPECT_EQ(ship->Invoke(2, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
              DISP_E_NONAMEDARGS);
    named = DISPID_PROPERTYPUT;
    // A method call carrying a named DISPID_PROPERTYPUT is refused as well.
    EXPECT_EQ(ship->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), DISP_E_NONAMEDARGS);
    // put_Speed rejects -1, and the helper's EXCEPINFO turns that into DISP_E_EXCEPTION.
    EXPECT_EQ(Invoke(ship.get(), 2, DISPATCH_PROPERTYPUT, {Long(-1)}, true).hr, DISP_E_EXCEPTION);
}

TEST(Dispatch, OutValuesGoThroughReferences) {
    double number = 0;
    BSTR text = nullptr;
    VARIANT slot;
    VariantInit(&slot);
    // Every by-reference pointer member shares the byref storage, so one lambda builds references
    // of any type.
    auto ref = [](VARTYPE vt, void* where) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VARTYPE(VT_BYREF | vt);
        v.byref = where;
        return v;
    };
    VARIANT toNumber = ref(VT_R8, &number), toDate = ref(VT_DATE, &number), toText = ref(VT_BSTR, &text),
            toSlot = ref(VT_VARIANT, &slot), toNowhere = ref(VT_R8, nullptr), byValue = Long(1);
    EXPECT_EQ(zl::PutOut(&toNumber, 2.5), S_OK);
    EXPECT_EQ(number, 2.5);
    // A VT_DATE reference takes the double unchanged, because DATE is a double.
    EXPECT_EQ(zl::PutOut(&toDate, 45444.5), S_OK);
    EXPECT_EQ(number, 45444.5);
    EXPECT_EQ(zl::PutOut(&toSlot, 3.0), S_OK);
    EXPECT_EQ(slot.vt, VT_R8);
    EXPECT_EQ(zl::PutOut(&toText, zl::Bstr::FromUtf8("one")), S_OK);
    EXPECT_EQ(zl::PutOut(&toText, zl::Bstr::FromUtf8("two")), S_OK);  // the first is freed
    EXPECT_EQ(zl::BstrToUtf8(text), "two");
    EXPECT_EQ(zl::PutOut(&toSlot, zl::Bstr::FromUtf8("three")), S_OK);  // the number is cleared first
    ASSERT_EQ(slot.vt, VT_BSTR);
    EXPECT_EQ(zl::BstrToUtf8(slot.bstrVal), "three");
    // Nowhere to write: refused, nothing written, the string freed.
    for (VARIANT* bad : {&toNowhere, &byValue, static_cast<VARIANT*>(nullptr)}) {
        EXPECT_EQ(zl::PutOut(bad, 1.0), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(zl::PutOut(bad, zl::Bstr::FromUtf8("lost")), DISP_E_TYPEMISMATCH);
    }
    // A string is not converted into a numeric reference, and number keeps its earlier value.
    EXPECT_EQ(zl::PutOut(&toNumber, zl::Bstr::FromUtf8("not a number")), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(number, 45444.5);
    SysFreeString(text);
    VariantClear(&slot);
}

TEST(Dispatch, LongOutValuesAndTheArgumentAMismatchNames) {
    LONG number = 0;
    VARIANT slot;
    VariantInit(&slot);
    // These four are set up field by field rather than with VariantInit. Only vt and the pointer
    // are read.
    VARIANT toLong, toSlot, toNowhere, toDouble, byValue = Long(1);
    double d = 0;
    toLong.vt = VT_BYREF | VT_I4;
    toLong.plVal = &number;
    toSlot.vt = VT_BYREF | VT_VARIANT;
    toSlot.pvarVal = &slot;
    toNowhere.vt = VT_BYREF | VT_I4;
    toNowhere.plVal = nullptr;
    toDouble.vt = VT_BYREF | VT_R8;
    toDouble.pdblVal = &d;
    EXPECT_EQ(zl::PutOut(&toLong, LONG(-5)), S_OK);
    EXPECT_EQ(number, -5);
    slot = Text(u"old");  // cleared before the number goes in
    EXPECT_EQ(zl::PutOut(&toSlot, LONG(7)), S_OK);
    EXPECT_EQ(slot.vt, VT_I4);
    EXPECT_EQ(slot.lVal, 7);
    // A LONG is not written into a VT_R8 reference, so d stays 0.
    for (VARIANT* bad : {&toNowhere, &toDouble, &byValue, static_cast<VARIANT*>(nullptr)})
        EXPECT_EQ(zl::PutOut(bad, LONG(1)), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(d, 0.0);

    // Through Invoke: a script's variables take both values; a mistyped or
    // null reference is refused and puArgErr names it (DISPPARAMS index).
    auto ship = Ship::MakeObject();
    VARIANT berth, depth;
    VariantInit(&berth);
    VariantInit(&depth);
    auto byRef = [](VARIANT* v) {
        VARIANT r;
        r.vt = VT_BYREF | VT_VARIANT;
        r.pvarVal = v;
        return r;
    };
    // Stored last-first: index 0 is the depth, the second declared argument, and index 1 is the
    // berth.
    VARIANT args[2] = {byRef(&depth), byRef(&berth)};
    DISPPARAMS params{args, nullptr, 2, 0};
    UINT argErr = 99;
    ASSERT_EQ(ship->Invoke(6, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, &argErr), S_OK);
    EXPECT_EQ(berth.vt, VT_I4);
    EXPECT_EQ(berth.lVal, 17);
    EXPECT_EQ(depth.vt, VT_R8);
    EXPECT_EQ(depth.dblVal, 8.5);
    struct Case {
        const char* what;
        VARIANT berthArg, depthArg;
        UINT argErr;
    };
    // argErr counts in DISPPARAMS order, so faults in the berth report 1 and faults in the depth
    // report 0.
    const Case cases[] = {
        {"null berth", toNowhere, byRef(&depth), 1},
        {"berth by value", Long(3), byRef(&depth), 1},
        {"depth as a LONG reference", byRef(&berth), toLong, 0},
    };
    for (const Case& c : cases) {
        VARIANT given[2] = {c.depthArg, c.berthArg};
        DISPPARAMS p{given, nullptr, 2, 0};
        argErr = 99;
        EXPECT_EQ(ship->Invoke(6, GUID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, &argErr), DISP_E_TYPEMISMATCH)
            << c.what;
        EXPECT_EQ(argErr, c.argErr) << c.what;
    }
}

// Named arguments take the places their names give them, whatever their order;
// a place left open is an omitted argument.
TEST(Dispatch, NamedArgumentsTakeTheirPlaces) {
    auto ship = Ship::MakeObject();
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"steer"), const_cast<LPOLESTR>(u"NOTE"),
                        const_cast<LPOLESTR>(u"Knots"), const_cast<LPOLESTR>(u"course")};
    DISPID ids[4];
    // The member name comes first, then its parameter names, all matched without regard to case.
    // ids[1] through ids[3] become the DISPIDs of note, knots and course.
    ASSERT_EQ(ship->GetIDsOfNames(GUID_NULL, names, 4, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 7);
    struct Case {
        const char* what;
        std::vector<VARIANT> args;  // as stored in DISPPARAMS: named first, then positional last-first
        std::vector<DISPID> named;
        HRESULT hr;
        const char16_t* text;
        UINT argErr;
    };
    std::vector<Case> cases;
    // "a" goes to note, 12 to knots and 90 to course, which gives "90/12/a".
    cases.push_back({"all named, reversed", {Text(u"a"), Long(12), Long(90)}, {ids[1], ids[2], ids[3]}, S_OK,
                     u"90/12/a", 0xFFFF});
    // The named values fill the first two slots: "b" is the note and "7" converts to 7 knots. The
    // one positional value, 45, is the course.
    cases.push_back({"first positional, the rest named", {Text(u"b"), Text(u"7"), Long(45)}, {ids[1], ids[2]}, S_OK,
                     u"45/7/b", 0xFFFF});
    // 3 is named as the knots and 10 is the positional course. Nothing supplies the note, so it
    // prints "-".
    cases.push_back({"the middle one named, the last omitted", {Long(3), Long(10)}, {ids[2]}, S_OK, u"10/3/-", 0xFFFF});
    // course is given by position and again by name. The named one, at index 0, is reported.
    cases.push_back({"a named one repeats a positional", {Long(3), Long(10)}, {ids[3]}, DISP_E_PARAMNOTFOUND, nullptr, 0});
    // DISPID 5 lies beyond Steer's three parameter names.
    cases.push_back({"beyond the names", {Long(3), Long(10)}, {5}, DISP_E_PARAMNOTFOUND, nullptr, 0});
    // "fast" does not convert to double, and its index 0 is reported.
    cases.push_back({"named value fails conversion", {Text(u"fast"), Long(10)}, {ids[2]}, DISP_E_TYPEMISMATCH, nullptr, 0});
    for (Case& c : cases) {
        DISPPARAMS params{c.args.data(), c.named.data(), UINT(c.args.size()), UINT(c.named.size())};
        VARIANT result;
        VariantInit(&result);
        UINT argErr = 0xFFFF;
        EXPECT_EQ(ship->Invoke(7, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, &argErr), c.hr) << c.what;
        EXPECT_EQ(argErr, c.argErr) << c.what;
        if (c.text) {
            EXPECT_EQ(result.vt, VT_BSTR) << c.what;
            if (result.vt == VT_BSTR) { EXPECT_EQ(std::u16string(result.bstrVal), c.text) << c.what; }
        }
        VariantClear(&result);
        for (VARIANT& v : c.args) VariantClear(&v);
    }
}

// A VARIANT_BOOL parameter takes what converts to VT_BOOL: a script's "True".
TEST(Dispatch, FlagsConvertAsBooleans) {
    auto ship = Ship::MakeObject();
    VARIANT five;
    VariantInit(&five);
    five.vt = VT_I2;
    five.iVal = 5;
    VARIANT on;
    VariantInit(&on);
    on.vt = VT_BOOL;
    on.boolVal = VARIANT_TRUE;
    struct Case {
        const char* what;
        VARIANT arg;
        HRESULT hr;
        LONG seen;
    };
    // The strings "True" and "false" convert to booleans. A nonzero VT_I2 reads as true, zero as
    // false, and "maybe" is refused.
    std::vector<Case> cases = {{"\"True\"", Text(u"True"), S_OK, VARIANT_TRUE},
                               {"\"false\"", Text(u"false"), S_OK, VARIANT_FALSE},
                               {"VT_I2 5", five, S_OK, VARIANT_TRUE},
                               {"VT_BOOL", on, S_OK, VARIANT_TRUE},
                               {"0", Long(0), S_OK, VARIANT_FALSE},
                               {"\"maybe\"", Text(u"maybe"), DISP_E_TYPEMISMATCH, 0}};
    for (Case& c : cases) {
        Call r = Invoke(ship.get(), 8, DISPATCH_METHOD, {c.arg});
        EXPECT_EQ(r.hr, c.hr) << c.what;
        if (c.hr == S_OK) {
            EXPECT_EQ(r.result.vt, VT_I4) << c.what;
            EXPECT_EQ(r.result.lVal, c.seen) << c.what;
        }
    }
}

TEST(Dispatch, InterfacesGoOutWithTheirOwnReference) {
    auto ship = Ship::MakeObject();
    // Reads the count by taking one reference and reporting what Release returns once it is
    // dropped again.
    auto refs = [&] {
        ship->AddRef();
        return ship->Release();
    };
    const ULONG before = refs();
    IUnknown* held = nullptr;
    VARIANT slot;
    VariantInit(&slot);
    VARIANT toUnknown, toSlot, toText;
    VariantInit(&toUnknown);
    toUnknown.vt = VT_BYREF | VT_UNKNOWN;
    toUnknown.ppunkVal = &held;
    VariantInit(&toSlot);
    toSlot.vt = VT_BYREF | VT_VARIANT;
    toSlot.pvarVal = &slot;
    BSTR text = nullptr;
    VariantInit(&toText);
    toText.vt = VT_BYREF | VT_BSTR;
    toText.pbstrVal = &text;

    EXPECT_EQ(zl::PutOut(&toUnknown, static_cast<IShip*>(ship.get())), S_OK);
    EXPECT_EQ(refs(), before + 1);
    // The reference held from the first write is released and a new one taken, so the count stays
    // at before + 1.
    EXPECT_EQ(zl::PutOut(&toUnknown, static_cast<IShip*>(ship.get())), S_OK);  // the old one released
    EXPECT_EQ(refs(), before + 1);
    EXPECT_EQ(zl::PutOut(&toSlot, static_cast<IShip*>(ship.get())), S_OK);
    ASSERT_EQ(slot.vt, VT_UNKNOWN);
    EXPECT_EQ(refs(), before + 2);
    // Writing null releases held. The one reference left belongs to slot.
    EXPECT_EQ(zl::PutOut(&toUnknown, static_cast<IUnknown*>(nullptr)), S_OK);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(refs(), before + 1);
    // Nowhere or the wrong type: nothing written, no reference taken.
    VARIANT nowhere = toUnknown;
    nowhere.ppunkVal = nullptr;
    for (VARIANT* bad : {&toText, &nowhere, static_cast<VARIANT*>(nullptr)})
        EXPECT_EQ(zl::PutOut(bad, static_cast<IShip*>(ship.get())), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(refs(), before + 1);
    VariantClear(&slot);
    // Clearing slot releases the last reference written out.
    EXPECT_EQ(refs(), before);
}

}  // namespace
