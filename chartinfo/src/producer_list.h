// The producer list: producer numbers of chart data sets to agency names
// and two-character producer codes, read from "hosource.txt" below the
// installed vector chart data.  Rows keep the file's order; a lookup takes
// the first row of a number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace chartinfo {

struct ProducerRow {
    std::int32_t code = 0;
    std::string name;  // system code page
    std::string abbr;
};

// A producer file of a few hundred lines is a few tens of kilobytes; a
// larger one is not read (the list stays empty).
inline constexpr std::uint64_t kMaxProducerFile = 4u << 20;  // bytes

class ProducerList {
public:
    // The file named by HKLM "SOFTWARE\Zelmar\Pelagonv3\Enum" value "KeyPath"
    // followed directly by "SYSTEM\HTML\hosource.txt", read through the
    // platform's file layer.  A missing value, or a file that is missing,
    // unreadable or over kMaxProducerFile, leaves the list empty.
    void LoadInstalled();
    // The raw file content: UTF-16LE after a byte order mark, else the
    // system code page.
    void Parse(std::string_view bytes);
    // Records separated by CR, fields each ended by ';' (the built-in list's form).
    void ParseS62(std::string_view text);

    // The row of the number, or null.
    const ProducerRow* Find(std::int32_t code) const;
    // The agency name of the number, else the number in decimal.
    std::string NameOrNumber(std::int32_t code) const;
    const std::vector<ProducerRow>& rows() const { return rows_; }

private:
    std::vector<ProducerRow> rows_;
};

// The built-in list of agencies (the S-62 form): NameOrNumber falls back on
// it where the installed file does not know a number.
const ProducerList& BuiltInProducers();

}  // namespace chartinfo
