// The route roads' record of what they stored (route_record.h).
#include "route_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "host.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/comrt.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "routes/RouteStore.h"

namespace routeroad {

namespace {

// Two slots of this size, written in turn: an update never needs room the
// file does not have, and one torn by a crash leaves the other whole.
constexpr size_t kSlotSize = 4096;
constexpr char kSlotTag[] = "chart-host route record";
constexpr size_t kSlotTagLength = sizeof kSlotTag - 1;

// FNV-1a, 64 bits: a digest that every build computes alike (a record
// outlives the program that wrote it).
std::uint64_t Fnv(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string Hex(std::uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, v);
    return buf;
}

// A name as one word of a line of the record: '%', blanks and line ends
// escaped ("%" alone for the empty name).
std::string Escape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '%' || c == '\n' || c == '\r' || c == ' ' || c == '\t') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out.empty() ? "%" : out;
}

std::string Unescape(const std::string& word) {
    if (word == "%") return {};
    std::string out;
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '%' && i + 2 < word.size()) {
            out += char(std::strtol(word.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += word[i];
        }
    }
    return out;
}

// A value of a record as the digest takes it: its type and its exact value.
void Digest(const VARIANT& v, std::string* text) {
    char buf[40];
    switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL: *text += "~"; break;
        case VT_I2: *text += "i" + std::to_string(v.iVal); break;
        case VT_I4: *text += "i" + std::to_string(v.lVal); break;
        case VT_I8: *text += "i" + std::to_string(v.llVal); break;
        case VT_UI1: *text += "i" + std::to_string(v.bVal); break;
        case VT_BOOL: *text += v.boolVal ? "t" : "f"; break;
        case VT_R4: std::snprintf(buf, sizeof buf, "r%.9g", double(v.fltVal)), *text += buf; break;
        case VT_R8:
        case VT_DATE: std::snprintf(buf, sizeof buf, "r%.17g", v.dblVal), *text += buf; break;
        case VT_BSTR: {
            const std::string s = zl::BstrToUtf8(v.bstrVal);
            *text += "s" + std::to_string(s.size()) + ":" + s;
            break;
        }
        default: {
            zl::Variant copy;
            if (SUCCEEDED(VariantChangeType(copy.put(), &v, 0, VT_BSTR)) && copy.vt() == VT_BSTR)
                *text += "x" + zl::BstrToUtf8(copy.ptr()->bstrVal);
            else
                *text += "?" + std::to_string(v.vt);
        }
    }
    *text += "\n";
}

// Every value of every record the recordset holds, in order.
void DigestRows(routes::RouteRecordsetWrapper& rs, std::string* text) {
    const LONG fields = rs.fieldCount();
    for (HRESULT mv = rs.move(-1); mv == S_OK; mv = rs.move(-2)) {
        *text += "row\n";
        for (LONG f = 0; f < fields; ++f) {
            zl::Variant value;
            rs.getValueAt(f, value.put());
            Digest(*value.ptr(), text);
        }
    }
}

}  // namespace

Record::~Record() { Close(); }

Record::Route* Record::Find(const std::string& name) {
    for (Route& r : routes_)
        if (r.name == name) return &r;
    return nullptr;
}

std::string Record::Open(const std::string& command, const std::string& db) {
    command_ = command;
    db_ = db;
    const std::filesystem::path file(db);
    path_ = (file.parent_path() / ("." + file.filename().string() + "." + command + "-routes")).string();
    apartment_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    const std::string record = "the record of the routes chart-host " + command + " stores in it, " + path_;
    const auto refuse = [&](const std::string& why) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return why;
    };
    // Never through a link, never another kind of file: the record is the
    // command's own file.  It is held for the run, so a second run of the
    // command on the database (one whose roads' lock a user removed) is
    // refused, never mixed into this one; and taken only while it holds its
    // name.
    for (int tries = 0;; ++tries) {
        fd_ = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        const bool made = fd_ < 0 && errno == ENOENT;
        if (made) {
            // Told as made: a run ended at once by a later stop signal names
            // it as staying, with what it says is to be taken back.
            const zl::MakingScope making;
            fd_ = -1;
            errno = ECANCELED;
            if (making.open()) fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                host::NoteMadeStore(path_, "the record of the routes it stored, by which the same command takes "
                                           "them back");
                zl::TellMade(path_);
            }
        }
        if (fd_ < 0 && errno == EEXIST && tries < 3) continue;
        if (fd_ < 0)
            return refuse("cannot be used: " + record + ", cannot be " + (made ? "made" : "opened") + " (" +
                          std::strerror(errno) + ")");
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0)
            return refuse("is in use: another run of chart-host " + command + " on it holds " + record +
                          "; try again when it ends");
        struct stat held {}, named {};
        if (::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            break;
        if (tries >= 3) return refuse("cannot be used: " + record + ", changes under it as it is opened");
        ::close(fd_);
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
        return refuse("cannot be used: " + record + ", is not a plain file (a file of yours of that name is yours "
                      "to rename)");
    if (st.st_size > 0) {
        // The newest whole version of the two slots.  A file that holds none
        // is taken over only when its bytes are all zero (a making that was
        // cut short), never when they are anyone else's.
        std::string best;
        bool blank = st.st_size <= off_t(2 * kSlotSize);
        for (size_t slot = 0; slot < 2; ++slot) {
            std::string bytes(kSlotSize, '\0');
            const ssize_t n = ::pread(fd_, bytes.data(), kSlotSize, off_t(slot * kSlotSize));
            if (n <= 0) continue;
            bytes.resize(size_t(n));
            blank = blank && bytes.find_first_not_of('\0') == std::string::npos;
            unsigned long long sequence = 0;
            size_t length = 0;
            char sum[17] = {};
            int header = 0;
            if (bytes.compare(0, kSlotTagLength, kSlotTag) != 0 ||
                std::sscanf(bytes.c_str() + kSlotTagLength, " %llu %zu %16s\n%n", &sequence, &length, sum, &header) !=
                    3 ||
                header <= 0 || kSlotTagLength + size_t(header) + length > bytes.size())
                continue;
            const std::string body = bytes.substr(kSlotTagLength + size_t(header), length);
            if (Hex(Fnv(body)) != sum || sequence <= sequence_) continue;
            best = body;
            sequence_ = sequence;
        }
        if (sequence_ == 0 && !blank)
            return refuse("cannot be used: " + record + ", is no such record (a file of yours of that name is "
                          "yours to rename)");
        std::istringstream lines(best);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string kind, digest, name;
            int pending = 0, makes = 0;
            Route r;
            if (!(words >> kind)) continue;
            if (kind == "file") {
                File f;
                if (words >> f.identity.device >> f.identity.inode >> f.identity.birth >> name) {
                    f.path = Unescape(name);
                    files_.push_back(f);
                }
                continue;
            }
            if (kind != "route" || !(words >> r.id >> pending >> makes >> digest >> name)) continue;
            r.pending = pending != 0;
            r.makes = makes != 0;
            r.digest = digest == "-" ? "" : digest;
            r.name = Unescape(name);
            routes_.push_back(r);
        }
        if (st.st_size >= off_t(2 * kSlotSize)) return "";
    }
    // Both slots take their room now: no update needs more.
    const std::string zeros(2 * kSlotSize, '\0');
    if (::pwrite(fd_, zeros.data(), zeros.size(), 0) != ssize_t(zeros.size()) || ::fsync(fd_) != 0) {
        const int error = errno;
        if (routes_.empty() && files_.empty()) ::unlink(path_.c_str());
        return refuse(error == ENOSPC || error == EDQUOT
                          ? "cannot be used: the disk of its folder " + file.parent_path().string() + " is full (" +
                                record + ", takes " + std::to_string(2 * kSlotSize / 1024) +
                                " KiB): free room on it and run the same command again"
                          : "cannot be used: " + record + ", cannot be written (" + std::strerror(error) + ")");
    }
    if (const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    if (!Write()) return refuse("cannot be used: " + record + ", cannot be written (" + std::strerror(writeError_) + ")");
    return "";
}

bool Record::Write() {
    writeError_ = EBADF;
    if (fd_ < 0) return false;
    std::string body = "command " + command_ + "\ndatabase " + Escape(db_) + "\n";
    for (const Route& r : routes_)
        body += "route " + std::to_string(r.id) + " " + (r.pending ? "1" : "0") + " " + (r.makes ? "1" : "0") + " " +
                (r.digest.empty() ? "-" : r.digest) + " " + Escape(r.name) + "\n";
    for (const File& f : files_)
        body += "file " + std::to_string(f.identity.device) + " " + std::to_string(f.identity.inode) + " " +
                std::to_string(f.identity.birth) + " " + Escape(f.path) + "\n";
    const unsigned long long sequence = sequence_ + 1;
    char header[96];
    std::snprintf(header, sizeof header, "%s %llu %zu %s\n", kSlotTag, sequence, body.size(), Hex(Fnv(body)).c_str());
    const std::string slot = header + body;
    if (slot.size() > kSlotSize) {
        writeError_ = EFBIG;
        return false;
    }
    errno = 0;
    if (::pwrite(fd_, slot.data(), slot.size(), off_t((sequence % 2) * kSlotSize)) != ssize_t(slot.size()) ||
        ::fdatasync(fd_) != 0) {
        writeError_ = errno ? errno : EIO;
        return false;
    }
    sequence_ = sequence;
    return true;
}

HRESULT Record::Connect() {
    if (connection_.connection) return S_OK;
    const std::u16string cs = u"Provider = Microsoft.Jet.OLEDB.4.0;data source=" + zl::Utf8ToUtf16(db_);
    HRESULT hr = connection_.connect(cs.c_str());
    // A transaction takes the database's write lock as it begins: what it
    // reads stays as read until it commits.
    if (SUCCEEDED(hr)) hr = connection_.connection->put_IsolationLevel(adXactIsolated);
    if (FAILED(hr)) connection_.release();
    return hr;
}

HRESULT Record::Read(const Route& route, Seen* seen) {
    *seen = Seen{};
    if (const HRESULT hr = Connect(); FAILED(hr)) return hr;
    // A route the run knows by its identifier is looked for by it; one a
    // step makes, by its name.
    const bool byId = route.id >= 0 && !route.makes;
    const zl::Variant key = byId ? zl::Variant(route.id) : zl::Variant(zl::Bstr::FromUtf8(route.name));
    // One read of the database for the route's three tables.
    const bool began = connection_.beginRead();
    routes::RouteRecordsetWrapper rs;
    HRESULT hr = connection_.execute(
        byId ? "select * from Routes where IDRoute = ?" : "select * from Routes where NameRoute = ?", key.ptr(), 1, &rs);
    if (SUCCEEDED(hr) && rs.move(-1) == S_OK) {
        zl::Variant id, name;
        rs.getValueAt("IDRoute", id.put());
        rs.getValueAt("NameRoute", name.put());
        if (routes::VarToLong(*id.ptr(), &seen->id) && name.vt() == VT_BSTR) {
            seen->found = true;
            seen->name = zl::BstrToUtf8(name.ptr()->bstrVal);
            std::string text;
            DigestRows(rs, &text);
            const zl::Variant idKey(seen->id);
            for (const char* sql : {"select * from WayPoints where IDRoute = ? order by IndexWP",
                                    "select * from CriticalPoints where IDRoute = ? order by IndexCP"}) {
                routes::RouteRecordsetWrapper points;
                if (FAILED(hr = connection_.execute(sql, idKey.ptr(), 1, &points))) break;
                text += "table\n";
                DigestRows(points, &text);
            }
            seen->digest = Hex(Fnv(text));
        } else {
            hr = E_FAIL;
        }
    }
    rs.release();
    if (began) connection_.endRead();
    if (FAILED(hr)) *seen = Seen{};
    return hr;
}

bool Record::Before(const std::vector<std::string>& makes, const std::vector<std::string>& changes) {
    touched_ = true;
    const std::vector<Route> before = routes_;
    step_.clear();
    const auto mark = [&](Route* r) {
        r->pending = true;
        step_.push_back(size_t(r - routes_.data()));
    };
    for (const std::string& name : makes) {
        if (Route* r = Find(name)) {
            mark(r);
            continue;
        }
        Route r;
        r.name = name;
        r.pending = r.makes = true;
        // A route of that name there already is not the run's: the step
        // cannot make it, and its identifier and digest tell it apart
        // afterwards (-2: the name was free).  When the name cannot be read
        // (-1), only a step that answers success makes the route the run's.
        Seen there;
        if (SUCCEEDED(Read(r, &there))) {
            r.id = there.found ? there.id : -2;
            r.digest = there.digest;
        }
        routes_.push_back(r);
        step_.push_back(routes_.size() - 1);
    }
    for (const std::string& name : changes)
        if (Route* r = Find(name)) mark(r);
    if (Write()) return true;
    routes_ = before;
    step_.clear();
    host::Failure("the record of the routes it stores, " + path_ + ", cannot be written (" +
                  (writeError_ == ENOSPC || writeError_ == EDQUOT ? std::string("its disk is full")
                                                                  : std::strerror(writeError_)) +
                  "): it stores nothing it could not take back");
    return false;
}

void Record::After(bool done) {
    std::vector<bool> drop(routes_.size(), false);
    for (size_t i : step_) {
        Route& r = routes_[i];
        Seen now;
        // One that cannot be read back stays as the step may have left it:
        // found later by its identifier, or by its name when the step makes it.
        if (FAILED(Read(r, &now))) continue;
        if (r.makes) {
            // Made by this step: its name was free before it, or another
            // route holds it now than the one that did; when the name could
            // not be read before the step, only one that answered success.
            const bool otherBefore = r.id >= 0 && now.id == r.id && now.digest == r.digest;
            if (!now.found || otherBefore || (r.id == -1 && !done)) {
                drop[i] = true;
                continue;
            }
        } else if (!now.found) {
            drop[i] = true;
            continue;
        }
        r.id = now.id;
        r.name = now.name;
        r.digest = now.digest;
        r.pending = r.makes = false;
    }
    step_.clear();
    std::vector<Route> kept;
    for (size_t i = 0; i < routes_.size(); ++i)
        if (!drop[i]) kept.push_back(routes_[i]);
    routes_ = std::move(kept);
    // One not written stays as the step may have left it: safe to take back.
    Write();
}

// A route is the run's while it is as the run left it; one whose step was
// cut short is as that step may have left it, whatever it holds.  One that
// a making step did not make (the route that held its name before the step
// holds it still) never was.
bool Record::Ours(const Route& r, const Seen& s) {
    if (!s.found) return false;
    if (r.makes) return !(r.id >= 0 && s.id == r.id && s.digest == r.digest);
    return r.pending || s.digest == r.digest;
}

TakeBackOutcome Record::TakeBack() {
    TakeBackOutcome outcome;
    step_.clear();
    // The files the run made go with the rest of what it made (main's
    // removal); an earlier run's went before (TakeBackFiles).
    EndWatches();
    files_.clear();
    if (routes_.empty()) return outcome;
    std::error_code ec;
    if (!std::filesystem::exists(db_, ec)) {
        // The database went (a road that made it removes it whole), and
        // nothing is left of the run in it to say.
        routes_.clear();
        Write();
        return outcome;
    }
    HRESULT hr = Connect();
    std::vector<Seen> seen(routes_.size());
    std::vector<bool> deleted(routes_.size(), false);
    // Only a database that holds a route of the run is written: one that
    // holds none (what a step cut short never made) is only read.
    bool any = false;
    for (size_t i = 0; i < routes_.size() && SUCCEEDED(hr) && !any; ++i)
        any = FAILED(Read(routes_[i], &seen[i])) || Ours(routes_[i], seen[i]);
    if (SUCCEEDED(hr) && any) {
        // All in one transaction, each route looked at again inside it.
        routes::RouteTransaction tx(connection_);
        hr = tx.begin();
        routes::RouteStore store(connection_);
        for (size_t i = 0; i < routes_.size() && SUCCEEDED(hr); ++i) {
            if (FAILED(hr = Read(routes_[i], &seen[i])) || !Ours(routes_[i], seen[i])) continue;
            hr = store.deleteRoute(seen[i].id);
            deleted[i] = SUCCEEDED(hr);
        }
        if (SUCCEEDED(hr)) hr = tx.commit();
        if (FAILED(hr)) deleted.assign(routes_.size(), false);
    }
    // What became of each, read back from the database.
    std::vector<Route> stay;
    for (size_t i = 0; i < routes_.size(); ++i) {
        const Route& r = routes_[i];
        Seen now;
        if (deleted[i]) {
            // Looked for by the identifier it had: gone, or another route's.
            const Route removed{seen[i].id, seen[i].name, seen[i].digest, false, false};
            const HRESULT read = Read(removed, &now);
            if (FAILED(read) && SUCCEEDED(outcome.unread)) outcome.unread = read;
            if (SUCCEEDED(read) && Ours(removed, now)) {
                outcome.kept.emplace_back(now.name, S_OK);
                stay.push_back(removed);
            } else {
                outcome.removed.push_back(seen[i].name);
            }
            continue;
        }
        const HRESULT read = Read(r, &now);
        if (FAILED(read)) {
            // Neither taken back nor read: it stays recorded as it was.
            if (SUCCEEDED(outcome.unread)) outcome.unread = read;
            outcome.kept.emplace_back(r.name, FAILED(hr) ? hr : read);
            stay.push_back(r);
        } else if (Ours(r, now)) {
            outcome.kept.emplace_back(now.name, hr);
            stay.push_back(r);
        } else if (!r.makes && now.found) {
            // Not as the run left it: another program's doing.  (One gone
            // already is not the database's to hold, nor this run's to say.)
            outcome.changed.push_back(now.name);
        }
    }
    routes_ = std::move(stay);
    Write();
    return outcome;
}

bool Record::MakingFile(const std::string& path) {
    touched_ = true;
    files_.push_back(File{path, {}});
    if (Write()) {
        // Its identity is kept the moment the file takes its name, so that
        // a run killed from then on leaves it known to the next.
        host::WatchMaking(path, [this, path](const zl::FileIdentity& made) {
            for (File& f : files_)
                if (f.path == path && f.identity.None()) f.identity = made;
            Write();
        });
        return true;
    }
    files_.pop_back();
    host::Failure("the record of what it makes, " + path_ + ", cannot be written (" +
                  (writeError_ == ENOSPC || writeError_ == EDQUOT ? std::string("its disk is full")
                                                                  : std::strerror(writeError_)) +
                  "): it makes nothing it could not take back");
    return false;
}

void Record::MadeFile(const std::string& path) {
    host::WatchMaking(path, {});
    for (auto it = files_.begin(); it != files_.end(); ++it) {
        if (it->path != path || !it->identity.None()) continue;
        // Only a file the file layer made for this run: one another program
        // made there meanwhile (the step failed on it) is not taken back.
        if (!host::MadeByThisRun(path) || !zl::IdentityOfNative(path, &it->identity)) files_.erase(it);
        Write();
        return;
    }
}

std::vector<std::string> Record::TakeBackFiles() {
    std::vector<std::string> removed;
    for (const File& f : files_) {
        // A making cut short before its file took the name left nothing
        // there: what is there now is another program's.
        zl::FileIdentity now;
        if (f.identity.None() || !zl::IdentityOfNative(f.path, &now) || now != f.identity) continue;
        struct stat st {};
        if (::lstat(f.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(f.path.c_str()) == 0)
            removed.push_back(f.path);
    }
    EndWatches();
    files_.clear();
    Write();
    return removed;
}

void Record::EndWatches() {
    for (const File& f : files_) host::WatchMaking(f.path, {});
}

void Record::Forget() {
    EndWatches();
    routes_.clear();
    files_.clear();
    step_.clear();
    Write();
}

void Record::Close() {
    EndWatches();
    connection_.release();
    if (fd_ >= 0) {
        // The file goes when it lists nothing to take back, and only while it
        // is the file this record holds.
        struct stat held {}, named {};
        if (routes_.empty() && files_.empty() && ::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            ::unlink(path_.c_str());
        ::close(fd_);
        fd_ = -1;
    }
    if (apartment_) CoUninitialize();
    apartment_ = false;
}

}  // namespace routeroad
