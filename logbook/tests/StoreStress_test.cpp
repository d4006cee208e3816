// The log book's stores under several chart-host processes at once, round
// after round for as long as testsupport::StressSeconds() allows: readers
// (the owner's, and those who may not write the folder) against changers
// of one day, two changers of a new day, a recorder
// against the changes and the export of its day, archive adders and
// creators.  Every round checks what each program answered against what
// the folder and the archives hold: nothing answered for is lost, no day is
// mixed or missing a file, every archive entry reads back whole, nothing of
// a change is left behind.
#include <chrono>

#include "HostProcesses.h"

namespace {

using journal_test::Lines;
using journal_test::Numbers;
using journal_test::TaggedRecords;
using testsupport::Process;

using Tags = std::map<std::string, std::multiset<int>>;

// Caps the rounds so a fast machine cannot loop without end inside the time budget; Due stops at
// whichever limit comes first.
constexpr int kMaxRounds = 100000;

// Each test loops rounds while Due holds, counting every check and failure; the source folders and
// the two archives made once in SetUp are copied or extracted from in every round, never changed
// by it.
class StoreStress : public journal_test::StoreProcesses {
protected:
    void SetUp() override {
        StoreProcesses::SetUp();
        // When the base set-up skipped the test, gtest runs no body, so no folders or archives are
        // made.
        if (IsSkipped()) return;
        // The days every round starts from, recorded once: A (30 records) of
        // 3 June, C and E (10 each) of 4 and 5 June; B (20) another 3 June.
        first_ = dir_.file("first");
        second_ = dir_.file("second");
        std::filesystem::create_directory(first_);
        std::filesystem::create_directory(second_);
        // Both recorders are started before either is waited for, each into its own folder.
        Process a = Record(first_, Lines("A", 30) + Lines("C", 10, "2024-06-04") + Lines("E", 10, "2024-06-05"));
        Process b = Record(second_, Lines("B", 20));
        ASSERT_EQ(Finish(a), 0) << testsupport::Stderr(a);
        ASSERT_EQ(Finish(b), 0) << testsupport::Stderr(b);
        // Each archive holds only 3 June: aArchive_ the 30 A records, bArchive_ the 20 B records,
        // which kA and kB below describe.
        aArchive_ = MakeArchive("a.arc", first_);
        bArchive_ = MakeArchive("b.arc", second_);
        // The clock starts after recording and archiving, so set-up does not eat the stress time.
        start_ = std::chrono::steady_clock::now();
    }

    // Archives a copy of the day from a scratch folder, so the --delete empties that folder and
    // not first_ or second_, which later rounds copy from; the path is returned even when the run
    // failed, which only EXPECT notes.
    std::string MakeArchive(const std::string& name, const std::string& from) {
        const std::string folder = dir_.file("make-" + name);
        std::filesystem::create_directory(folder);
        CopyDay(from, folder, "20240603");
        const std::string archive = dir_.file(name);
        EXPECT_EQ(Run(folder, {"archive", archive, "20240603", "--delete"}), 0);
        return archive;
    }
    // Overwrites both files of the day, so a round starts from the recorded bytes whatever the
    // last round left.
    static void CopyDay(const std::string& from, const std::string& to, const std::string& day) {
        for (const char* extension : {".lbk", ".lbt"})
            std::filesystem::copy_file(from + "/" + day + extension, to + "/" + day + extension,
                                       std::filesystem::copy_options::overwrite_existing);
    }
    // Empties the folder but keeps it; remove_all also takes any subfolder a run left.
    static void Clear(const std::string& folder) {
        for (const auto& e : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(e.path());
    }
    bool Due() const {
        return rounds_ < kMaxRounds && std::chrono::steady_clock::now() - start_ <
                                           std::chrono::seconds(testsupport::StressSeconds());
    }
    // A failure is reported with its round and does not stop the loop; failures_ decides the
    // test's final EXPECT.
    void Check(bool ok, const std::string& what) {
        ++checks_;
        if (!ok) {
            ++failures_;
            ADD_FAILURE() << "round " << rounds_ << ": " << what;
        }
    }
    // The folder's day as a reader finds it: empty when the folder holds
    // none; a day that does not dump whole fails the check.
    Tags FolderDay(const std::string& folder, const std::string& day) {
        Tags seen;
        // With no day there, a record file alone is still a fault; a remark file alone is not
        // checked here.
        if (!DayFilesThere(folder, day)) {
            Check(!std::filesystem::exists(folder + "/" + day + ".lbk"), "a record file without its remark file");
            return seen;
        }
        Check(DayRecords(folder, day, &seen), "the day " + day + " does not dump whole");
        return seen;
    }
    // The archive's day, extracted into a folder of its own; empty when the
    // archive does not list it.
    Tags ArchivedDay(const std::string& archive, const std::string& day) {
        Tags seen;
        // A missing archive or an unlisted day gives empty Tags, which callers compare against
        // what they expect.
        if (!std::filesystem::exists(archive) || !ArchiveLists(archive, day)) return seen;
        // One scratch folder serves every call and is wiped first, so an earlier extract cannot be
        // read as this one.
        const std::string back = dir_.file("back");
        std::filesystem::remove_all(back);
        std::filesystem::create_directory(back);
        Check(Run(back, {"extract", archive, day}) == 0, "an entry the archive lists does not extract");
        return FolderDay(back, day);
    }
    void CheckNothingLeft() {
        // Only log_ is searched here; the adders' test also searches the folder the archive lives
        // in.
        const std::vector<std::string> left = testsupport::LeftBehind({log_});
        Check(left.empty(), "left behind: " + (left.empty() ? std::string() : left.front()));
    }
    void Summary(const char* name) {
        // note_ carries each test's own counts onto the summary line and is set just before
        // Summary.
        std::printf("STRESS %s: rounds=%d checks=%d failures=%d%s\n", name, rounds_, checks_, failures_, note_.c_str());
    }

    std::string first_, second_, aArchive_, bArchive_, note_;
    std::chrono::steady_clock::time_point start_;
    int rounds_ = 0, checks_ = 0, failures_ = 0;
};

const Tags kA{{"A", Numbers(30)}};
const Tags kB{{"B", Numbers(20)}};

TEST_F(StoreStress, ReadersAgainstChangersOfOneDay) {
    // The folder starts with B's day, which is why expected starts as kB.
    CopyDay(second_, log_, "20240603");
    // Readers who may not write the folder (another user, a read-only
    // mount) read it too, waiting for a change as the owner's readers do.
    for (const std::string& f : {dir_.path(), log_, dir_.file("registry")})
        std::filesystem::permissions(f, std::filesystem::perms(0755));
    // One of these is picked per two rounds, in turn, for the last reader.
    const auto mayNotWrite = MayNotWrite(log_);
    Tags expected = kB;
    int refused = 0, changed = 0, othersRead = 0;
    for (; Due(); ++rounds_) {
        // The changer extracts A on even rounds and B on odd ones, so each extract that succeeds
        // changes what the day holds.
        const bool toA = rounds_ % 2 == 0;
        std::vector<Process> readers;
        // Every third round a reader starts before the changer; the others start after it, so
        // reads meet the day before, during and after the change.
        if (rounds_ % 3 == 0) readers.push_back(Logbook(log_, {"dump", "20240603"}));
        Process changer = Logbook(log_, {"extract", toA ? aArchive_ : bArchive_, "20240603", "--replace"});
        for (int i = 0; i < 2; ++i) readers.push_back(Logbook(log_, {"dump", "20240603"}));
        readers.push_back(Logbook(log_, {"dump", "20240603"}, "", mayNotWrite[size_t(rounds_ / 2) % mayNotWrite.size()]));
        const int changerRc = Finish(changer);
        for (size_t i = 0; i < readers.size(); ++i) {
            Process& r = readers[i];
            const int rc = Finish(r);
            Tags seen;
            const bool other = i + 1 == readers.size();
            // Such a reader may be refused, but not with the "being changed" message, which would
            // mean it gave up instead of waiting.
            if (other && rc != 0)
                Check(testsupport::Stderr(r).find("being changed by another program") == std::string::npos,
                      "a reader who may not write the folder did not wait for the change: " + testsupport::Stderr(r));
            othersRead += other && rc == 0;
            // Refused reads are counted and their output is not checked.
            if (rc != 0) {
                ++refused;
                continue;
            }
            // A reader that succeeded must see one whole day, A's or B's, never records of both.
            Check(TaggedRecords(testsupport::Stdout(r), &seen) && (seen == kA || seen == kB),
                  "a reader met a mixed day");
        }
        // Only an extract that succeeded moves the expected day: if round 0's extract of A fails,
        // the day must still be kB.
        if (changerRc == 0) {
            expected = toA ? kA : kB;
            ++changed;
        }
        Check(FolderDay(log_, "20240603") == expected, "the day is not what the last extract that succeeded made");
        CheckNothingLeft();
    }
    note_ = " (extracts done=" + std::to_string(changed) + ", reads refused=" + std::to_string(refused) +
            ", reads by those who may not write=" + std::to_string(othersRead) + ")";
    Summary("logbook readers against changers of one day");
    EXPECT_EQ(failures_, 0);
}

TEST_F(StoreStress, TwoChangersOfANewDay) {
    int both = 0;
    for (; Due(); ++rounds_) {
        // Each round starts from an empty folder, and two extracts without --replace race to make
        // the same day.
        Clear(log_);
        Process a = Logbook(log_, {"extract", aArchive_, "20240603"});
        Process b = Logbook(log_, {"extract", bArchive_, "20240603"});
        const int aRc = Finish(a), bRc = Finish(b);
        const Tags day = FolderDay(log_, "20240603");
        if (aRc == 0 && bRc == 0) {
            // Neither was asked to replace a day: the second replaced the
            // day the first had put there.
            ++both;
            Check(false, "both extracts answered success: one replaced the day the other put there, unasked");
        } else if (aRc == 0 || bRc == 0) {
            // With one success the day must be that extract's whole: a succeeded gives kA, b gives
            // kB.
            Check(day == (aRc == 0 ? kA : kB), "the extract that answered success did not make the day");
        } else {
            // Both failing must leave neither records nor files of the day.
            Check(day.empty() && !DayFilesThere(log_, "20240603"), "both extracts failed, a day is there");
        }
        CheckNothingLeft();
    }
    note_ = " (both succeeded, a day replaced unasked=" + std::to_string(both) + ")";
    Summary("logbook two changers of a new day");
    EXPECT_EQ(failures_, 0);
}

TEST_F(StoreStress, ARecorderAgainstTheChangesOfItsDay) {
    const char* kinds[] = {"extract", "archive", "export"};
    std::map<std::string, int> done;
    for (; Due(); ++rounds_) {
        Clear(log_);
        CopyDay(second_, log_, "20240603");
        // The change rotates per round: extract, then archive with delete, then export.
        const std::string kind = kinds[rounds_ % 3];
        const std::string archive = dir_.file("r.arc"), exported = dir_.file("day.txt");
        // Last round's archive or export is removed so it cannot pass as this round's.
        std::filesystem::remove(archive);
        std::filesystem::remove(exported);
        std::vector<std::string> args;
        if (kind == "extract") args = {"extract", aArchive_, "20240603", "--replace"};
        if (kind == "archive") args = {"archive", archive, "20240603", "--delete"};
        if (kind == "export") args = {"export", "20240603", exported};
        // Either starts first, by turns.
        Process recorder, change;
        // The order flips every three rounds, so each kind meets both orders: rounds 0 to 2 start
        // the change first, rounds 3 to 5 the recorder.
        if (rounds_ / 3 % 2) {
            recorder = Record(log_, Lines("R", 20));
            change = Logbook(log_, args);
        } else {
            change = Logbook(log_, args);
            recorder = Record(log_, Lines("R", 20));
        }
        const int changeRc = Finish(change), recorderRc = Finish(recorder);
        done[kind] += changeRc == 0;
        const Tags folder = FolderDay(log_, "20240603");
        // Only archive rounds look into the archive; the others compare against empty Tags.
        const Tags archived = kind == "archive" ? ArchivedDay(archive, "20240603") : Tags{};
        if (recorderRc == 0) {
            // The recorder's 20 records count as kept when whole in the folder or in the archive,
            // since an archive with delete may carry them off.
            const bool kept = (folder.count("R") && folder.at("R") == Numbers(20)) ||
                              (archived.count("R") && archived.at("R") == Numbers(20));
            Check(kept, "records the recorder answered for are lost");
        }
        // Gives a tag's numbers or an empty set, so a missing tag compares equal to "none".
        const auto has = [](const Tags& t, const char* tag) { return t.count(tag) ? t.at(tag) : std::multiset<int>{}; };
        if (kind == "extract") {
            // A successful replacing extract leaves A whole and no B; a failed one leaves B whole
            // and no A.
            Check(has(folder, "A") == (changeRc == 0 ? Numbers(30) : std::multiset<int>{}),
                  "the extract's answer and the day disagree");
            Check(has(folder, "B") == (changeRc == 0 ? std::multiset<int>{} : Numbers(20)),
                  "the day the extract replaced is still there, or the one it did not is gone");
        } else if (kind == "archive") {
            // A successful archive puts B in its entry and takes it from the folder; a failed one
            // leaves B in the folder and none in the archive.
            Check(has(archived, "B") == (changeRc == 0 ? Numbers(20) : std::multiset<int>{}),
                  "the archive's answer and its entry disagree");
            Check(has(folder, "B") == (changeRc == 0 ? std::multiset<int>{} : Numbers(20)),
                  "the archive's answer and the folder disagree");
        } else if (changeRc == 0) {
            Tags seen;
            // Only B is checked, and only when the export succeeded; whether the recorder's
            // records made it in is not checked.
            Check(TaggedRecords(journal_test::ReadAll(exported), &seen) && has(seen, "B") == Numbers(20),
                  "the export is not the day whole");
        }
        CheckNothingLeft();
    }
    note_ = " (extracts done=" + std::to_string(done["extract"]) + ", archives done=" +
            std::to_string(done["archive"]) + ", exports done=" + std::to_string(done["export"]) + ")";
    Summary("logbook a recorder against extract, archive with delete and export of its day");
    EXPECT_EQ(failures_, 0);
}

TEST_F(StoreStress, ArchiveAddersAndCreators) {
    struct Adder {
        const char* day;
        const char* tag;
        int count;
        bool del;
    } adders[] = {{"20240603", "A", 30, true}, {"20240604", "C", 10, true}, {"20240605", "E", 10, false}};
    const std::string archive = dir_.file("new.arc");
    int added = 0;
    for (; Due(); ++rounds_) {
        Clear(log_);
        // The days come as recorded in SetUp: A 30 records of 3 June, C and E 10 each of 4 and 5
        // June.
        for (const Adder& a : adders) CopyDay(first_, log_, a.day);
        // Every other round the archive is made by whichever comes first.
        if (rounds_ % 2 == 0) std::filesystem::remove(archive);
        std::vector<Process> runs;
        for (const Adder& a : adders) {
            std::vector<std::string> args{"archive", archive, a.day};
            if (a.del) args.push_back("--delete");
            runs.push_back(Logbook(log_, args));
        }
        std::vector<int> rcs;
        // All three are started before any is waited for.
        for (Process& p : runs) rcs.push_back(Finish(p));
        for (size_t i = 0; i < runs.size(); ++i) {
            const Adder& a = adders[i];
            const int rc = rcs[i];
            const Tags want{{a.tag, Numbers(a.count)}};
            // Success must mean the day reads back whole from the archive and, with delete, is
            // gone from the folder.
            if (rc == 0) {
                ++added;
                Check(ArchivedDay(archive, a.day) == want, std::string("answered success, the archive lacks ") + a.day);
                if (a.del) Check(!DayFilesThere(log_, a.day), std::string("answered success, the folder keeps ") + a.day);
            }
            // A deleting adder that failed must leave its day whole; a failure of the non-deleting
            // adder is not checked.
            if (a.del && rc != 0) Check(FolderDay(log_, a.day) == want, std::string("failed, the folder lost ") + a.day);
        }
        // Whenever the archive exists, listing it must succeed, whichever adders failed.
        if (std::filesystem::exists(archive)) Check(Run(log_, {"list", archive}) == 0, "the archive does not open");
        // The archive's own folder is searched too, as archiving writes there.
        const std::vector<std::string> left = testsupport::LeftBehind({log_, dir_.path()});
        Check(left.empty(), "left behind: " + (left.empty() ? std::string() : left.front()));
    }
    note_ = " (days added=" + std::to_string(added) + ")";
    Summary("logbook archive adders and creators");
    EXPECT_EQ(failures_, 0);
}

}  // namespace
