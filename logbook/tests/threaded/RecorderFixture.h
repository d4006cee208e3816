// What the threaded log book tests share: the host thread's message pump,
// and a fixture with the log book classes registered in the process, a
// settable clock and a recorder on it.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "LogBookClass.h"
#include "TestSupport.h"
#include "logbook/Journal.h"
#include "logbook/JournalClasses.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/messages.h"
#include "platform/owners.h"
#include "systime/SysTime.h"
#include "testsupport/message_pump.h"

namespace journal_test {

inline constexpr double kHour = 1.0 / 24;
inline constexpr double kDay = 45000.0;  // 15 March 2023

// Runs the host thread's messages until a condition holds (at most about 5 s).
using testsupport::PumpUntil;

class RecorderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_EQ(logbook::RegisterClassesInProcess(), S_OK);
        logbook::SetRecorderWaits(5000, 10000, 0);
        ASSERT_EQ(outside::CreateSysTime(nullptr, ISysTime::iid, clock.put_void()), S_OK);
        NewRecorder();
    }
    void TearDown() override {
        if (book) book->Stop();
        book.reset();
        clock.reset();
        logbook::RevokeClassesInProcess();
        CoUninitialize();
    }
    // A new recorder on the clock (the one before is let go).
    void NewRecorder() {
        ASSERT_EQ(CoCreateInstance(CLSID_LogBook, nullptr, CLSCTX_ALL, ILogBook::iid, book.put_void()), S_OK);
        ASSERT_EQ(book->put_ISysTime(clock.get()), S_OK);
    }
    // The clock at local time loc, two hours ahead of UTC.
    void At(double loc) { clock->SetTime(loc - 2 * kHour, loc); }
    HRESULT Add(LONG cls, LONG type, const char* remark = "", double d1 = 0, double d2 = 0) {
        const zl::Bstr r = zl::Bstr::FromAnsi(remark);
        return book->Add(cls, 0, type, d1, d2, 90, 12, r.get());
    }
    HRESULT Start() {
        const zl::Bstr folder = zl::Bstr::FromAnsi(dir.path());
        return book->Start(folder.get());
    }

    TempFolder dir;
    ComPtr<ILogBook> book;
    ComPtr<ISysTime> clock;
};

}  // namespace journal_test
