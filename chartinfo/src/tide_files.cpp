// Tide data files: opening, index search and port loading.  See tide_files.h.
#include "tide_files.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace chartinfo {

static_assert(std::endian::native == std::endian::little, "the tide files are read in place");

namespace {

// Reads a whole index file of 10-byte records.  `expected` < 0: as many
// records as the file holds (the trailing partial record is ignored);
// otherwise exactly that many, failing when the file is shorter.  A record
// whose position is off the earth is kept: it damages its own port only.
bool ReadIndex(const std::string& path, long expected, std::vector<TideIndexRecord>* out) {
    InputFile f;
    std::uint64_t size = 0;
    if (!f.Open(path) || !f.Size(&size)) return false;
    const std::uint64_t records = size / sizeof(TideIndexRecord);
    if (expected < 0) {
        if (records > std::uint64_t(kMaxTidePorts)) return false;
        expected = long(records);
    } else if (records < std::uint64_t(expected)) {
        return false;
    }
    std::vector<TideIndexRecord> table(static_cast<std::size_t>(expected));
    if (!table.empty() && !f.ReadAt(0, table.data(), table.size() * sizeof(TideIndexRecord))) return false;
    *out = std::move(table);
    return true;
}

// The whole data file in memory.
bool ReadCopy(const InputFile& data, std::uint64_t size, std::vector<char>* copy) {
    copy->resize(std::size_t(size));
    return copy->empty() || data.ReadAt(0, copy->data(), copy->size());
}

}  // namespace

int TideFiles::Open(std::string_view folder) {
    Close();
    if (folder.empty() || folder.size() > kMaxTideFolderLength) return -1;
    std::string base(folder);
    if (base.back() != '\\') base += '\\';

    std::vector<TideIndexRecord> byNumber, byPosition;
    if (!ReadIndex(base + "td_num.ntx", -1, &byNumber)) return -1;
    if (!ReadIndex(base + "td_crd.ntx", long(byNumber.size()), &byPosition)) return -1;
    // A position record off the earth leads nowhere, and its key, whatever it
    // is, would break the order the search relies on for every other port.
    std::erase_if(byPosition, [](const TideIndexRecord& r) { return !TidePositionValid(r.latitude, r.longitude); });
    std::uint64_t size = 0;
    std::vector<char> copy;
    const bool read = data_.Open(base + "td_pnt.dat") && data_.Size(&size) &&
                      (size > kMaxCachedData || ReadCopy(data_, size, &copy));
    if (!read) {
        data_.Close();
        return -1;
    }
    byNumber_ = std::move(byNumber);
    byPosition_ = std::move(byPosition);
    dataSize_ = size;
    dataCopy_ = std::move(copy);
    return 0;
}

void TideFiles::Close() {
    data_.Close();
    dataSize_ = 0;
    dataCopy_.clear();
    dataCopy_.shrink_to_fit();
    byNumber_.clear();
    byPosition_.clear();
}

bool TideFiles::PortRecord(int i, TideIndexRecord* out) const {
    if (i < 0 || i >= PortCount()) return false;
    *out = byNumber_[std::size_t(i)];
    return true;
}

bool TideFiles::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
    if (!data_.IsOpen() || offset > dataSize_ || size > dataSize_ - offset) return false;
    if (dataCopy_.size() == dataSize_) {
        std::memcpy(buffer, dataCopy_.data() + offset, size);
        return true;
    }
    return data_.ReadAt(offset, buffer, size);
}

bool TideFiles::LoadPortConstants(const TideIndexRecord& key, TidePortHeader* header,
                                  std::vector<PortConstituent>* list) const {
    if (!TidePositionValid(key.latitude, key.longitude)) return false;  // a damaged index record
    const std::uint32_t wanted = TideKey(key);
    const auto it = std::lower_bound(byPosition_.begin(), byPosition_.end(), wanted,
                                     [](const TideIndexRecord& r, std::uint32_t k) { return TideKey(r) < k; });
    if (it == byPosition_.end() || TideKey(*it) != wanted || it->offset < 0) return false;

    TidePortHeader h;
    const std::uint64_t at = std::uint64_t(it->offset);
    if (!ReadAt(at, &h, sizeof h)) return false;
    // An empty name is a name like any other; only one without its end is damage.
    if (std::find(std::begin(h.name), std::end(h.name), '\0') == std::end(h.name)) return false;
    const int n = std::max<int>(h.count, 0);
    if (n > kTideConstituentCount) return false;

    TideConstituentRecord records[kTideConstituentCount];
    if (n > 0 && !ReadAt(at + sizeof h, records, sizeof(TideConstituentRecord) * std::size_t(n))) return false;
    // A number listed twice makes two entries, each summed by the prediction:
    // the list has room for it, as n is at most one entry per number.
    for (int i = 0; i < n; ++i) {
        const int number = records[i].number;
        if (number < 0 || number >= kTideConstituentCount) return false;
    }

    list->assign(std::size_t(n), PortConstituent{});
    for (int i = 0; i < n; ++i) {
        PortConstituent& c = (*list)[std::size_t(i)];
        c.number = records[i].number;
        c.g = records[i].phase * std::numbers::pi / 1800.0;
        c.H = records[i].amplitude * 0.1;
    }
    *header = h;
    return true;
}

TideFiles& ProcessTideFiles() {
    static TideFiles files;
    return files;
}

bool OpenProcessTideFilesOnce(std::string_view folder) {
    TideFiles& files = ProcessTideFiles();
    if (files.IsOpen()) return true;
    return files.Open(folder) == 0;
}

}  // namespace chartinfo
