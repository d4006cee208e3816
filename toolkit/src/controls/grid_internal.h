// Pieces shared by the grid's source files: the storage families of the
// cell kinds and the mask normaliser.
#pragma once

#include <string>

namespace toolkit {

inline constexpr int kFamilyText = 0;
inline constexpr int kFamilyLong = 1;
inline constexpr int kFamilyDouble = 2;
// The longest text a cell's print mask makes.
inline constexpr int kMaxGridText = 4095;
// The time picture of a date-time cell whose column has no mask.
inline constexpr const char* kDefaultTimePicture = "HH:mm:ss";

// 0 text (kind 1 and unknown kinds), 1 32-bit (2, 4, 5), 2 double (3, 6, 7, 8).
int StorageFamily(int kind);
// True when a cell of the kind is stored in the family (grid_model.cpp).
bool KindInFamily(int kind, int family);
// Checks a printf mask for one conversion of the family and writes it
// without length modifiers (the value is passed at its own width).
bool NormalisePrintMask(int family, const char* mask, std::string* out);

}  // namespace toolkit
