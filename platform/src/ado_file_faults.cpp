// The database files' own failure points: a SQLite file layer over the
// system's default one that checks, before each step of a write reaches the
// disk, the failure points "dbfile.open", "dbfile.write", "dbfile.truncate",
// "dbfile.sync" and "dbfile.delete" (group "dbfile.*"), and fails the step
// as the disk would (an I/O error of that step; a full disk for a write
// armed with ERROR_DISK_FULL's HRESULT).  Reads and locks pass through
// unchecked.  Every database file the layer opens goes through it.
#include "ado_internal.h"

#include <mutex>

#include "platform/faults.h"

namespace zl::ado::detail {

namespace {

sqlite3_vfs* Base(sqlite3_vfs* v) { return static_cast<sqlite3_vfs*>(v->pAppData); }

// The file as SQLite sees it: our methods, then the default layer's file.
struct FaultFile {
    sqlite3_file base;
};
sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<sqlite3_file*>(reinterpret_cast<FaultFile*>(f) + 1); }

// The armed failure of `point` as SQLite's result, SQLITE_OK when none.
int Fault(const char* point, int code) {
    const auto hr = faults::Check(point);
    if (!hr) return SQLITE_OK;
    return *hr == HRESULT(0x80070070) ? SQLITE_FULL : code;
}

int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) { return Real(f)->pMethods->xRead(Real(f), p, n, at); }
int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
    if (int rc = Fault("dbfile.write", SQLITE_IOERR_WRITE)) return rc;
    return Real(f)->pMethods->xWrite(Real(f), p, n, at);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (int rc = Fault("dbfile.truncate", SQLITE_IOERR_TRUNCATE)) return rc;
    return Real(f)->pMethods->xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags) {
    if (int rc = Fault("dbfile.sync", SQLITE_IOERR_FSYNC)) return rc;
    return Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** p) {
    return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, p);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int deleteFlag) { return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag); }

const sqlite3_io_methods kMethods = {2,         Close,       Read,     Write,      Truncate,
                                     Sync,      FileSize,    Lock,     Unlock,     CheckReservedLock,
                                     FileControl, SectorSize, DeviceCharacteristics, ShmMap, ShmLock,
                                     ShmBarrier, ShmUnmap,   nullptr,  nullptr};

int Open(sqlite3_vfs* v, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    f->pMethods = nullptr;
    if (int rc = Fault("dbfile.open", SQLITE_CANTOPEN)) return rc;
    const int rc = Base(v)->xOpen(Base(v), name, Real(f), flags, outFlags);
    // A file the default layer did not open has nothing to close.
    if (rc == SQLITE_OK && Real(f)->pMethods) f->pMethods = &kMethods;
    return rc;
}
int Delete(sqlite3_vfs* v, const char* name, int syncDir) {
    if (int rc = Fault("dbfile.delete", SQLITE_IOERR_DELETE)) return rc;
    return Base(v)->xDelete(Base(v), name, syncDir);
}
int Access(sqlite3_vfs* v, const char* name, int flags, int* out) { return Base(v)->xAccess(Base(v), name, flags, out); }
int FullPathname(sqlite3_vfs* v, const char* name, int n, char* out) {
    return Base(v)->xFullPathname(Base(v), name, n, out);
}
void* DlOpen(sqlite3_vfs* v, const char* name) { return Base(v)->xDlOpen(Base(v), name); }
void DlError(sqlite3_vfs* v, int n, char* out) { Base(v)->xDlError(Base(v), n, out); }
void (*DlSym(sqlite3_vfs* v, void* lib, const char* name))(void) { return Base(v)->xDlSym(Base(v), lib, name); }
void DlClose(sqlite3_vfs* v, void* lib) { Base(v)->xDlClose(Base(v), lib); }
int Randomness(sqlite3_vfs* v, int n, char* out) { return Base(v)->xRandomness(Base(v), n, out); }
int Sleep(sqlite3_vfs* v, int us) { return Base(v)->xSleep(Base(v), us); }
int CurrentTime(sqlite3_vfs* v, double* out) { return Base(v)->xCurrentTime(Base(v), out); }
int GetLastError(sqlite3_vfs* v, int n, char* out) { return Base(v)->xGetLastError(Base(v), n, out); }
int CurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out) { return Base(v)->xCurrentTimeInt64(Base(v), out); }

}  // namespace

const char* FileFaultsVfs() {
    static sqlite3_vfs vfs{};
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        if (!base || base->iVersion < 2) return;
        vfs.iVersion = 2;
        vfs.szOsFile = int(sizeof(FaultFile)) + base->szOsFile;
        vfs.mxPathname = base->mxPathname;
        vfs.zName = "zl-dbfile-faults";
        vfs.pAppData = base;
        vfs.xOpen = Open;
        vfs.xDelete = Delete;
        vfs.xAccess = Access;
        vfs.xFullPathname = FullPathname;
        vfs.xDlOpen = DlOpen;
        vfs.xDlError = DlError;
        vfs.xDlSym = DlSym;
        vfs.xDlClose = DlClose;
        vfs.xRandomness = Randomness;
        vfs.xSleep = Sleep;
        vfs.xCurrentTime = CurrentTime;
        vfs.xGetLastError = GetLastError;
        vfs.xCurrentTimeInt64 = CurrentTimeInt64;
        ok = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    });
    return ok ? vfs.zName : nullptr;
}

}  // namespace zl::ado::detail
