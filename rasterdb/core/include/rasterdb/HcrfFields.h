// Field parsers and shared text rules of the HCRF fixed-width files: every
// parser takes a pointer and a width that the caller has checked lie inside
// the bytes read, reads nothing beyond them, and returns success or failure
// with its value.  Also here: the section separator search, the CRC-32 of
// the tile files, the chart folder group and the check of chart
// identifiers that become path components.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/wintypes.h"

namespace rasterdb {

// The section separator VT CR LF.
inline constexpr char kSeparator[3] = {0x0B, 0x0D, 0x0A};

// Index of the first separator that starts within [0, length - 3]; -1 when
// none (a range shorter than 3 bytes never holds one).
int FindSectionEnd(const char* data, std::int64_t length);
// True when at least 3 bytes remain at p and they are a separator.
bool IsSeparatorAt(const char* data, std::int64_t remaining);

// Copies a field without its spaces (left and/or right).
std::string TrimField(const char* p, int width, bool left, bool right);

bool ParseDateField(const char* p, int width, double* date);
// A code of 1 to 3 characters packed little-endian; 0 for an empty or
// too-long field.  Never fails.
uint32_t ParseCodeField(const char* p, int width);
bool ParseHexField(const char* p, int width, uint32_t* value);
bool ParseIntField(const char* p, int width, int32_t* value);
bool ParseRealField(const char* p, int width, double* value);
bool ParseCoordField(const char* p, int width, double* degrees);
bool ParseNtoMField(const char* p, int width, uint32_t* year, uint32_t* number);
// The digit run of a chart identifier; -1 for none or a non-digit inside it.
int32_t ParseNumberInId(const char* id, int length);
// 1 "HCRF_A", 2 "HCRF_B", 3 "HCRF_Z", 0 otherwise.
int32_t ParseProductType(const char* p, int width);
bool ParseDigitPair(const char* p, int width, uint8_t* first, uint8_t* second);

// Standard CRC-32 (reflected 0xEDB88320).  Crc32Update continues a running
// value that starts at 0 (the standard value of the bytes so far).
uint32_t Crc32Update(uint32_t crc, const void* data, std::size_t length);
inline uint32_t Crc32(const void* data, std::size_t length) { return Crc32Update(0, data, length); }

// The three-character group folder of a chart identifier ("GB1234A" -> "012").
std::string ChartFolderGroup(const char* chartId);
// A chart identifier may become a path component: not empty, no "\" "/" ":"
// or control characters, not "." or "..".
bool IsSafeChartId(const char* chartId);

// Case-insensitive ANSI comparison used for tags, product names and volume names.
bool EqualsNoCase(const char* a, const char* b);

// The code packed into its text, low byte first, up to the first zero byte.
std::string CodeText(uint32_t code);

}  // namespace rasterdb
