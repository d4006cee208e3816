// cXEdit2: the toolkit's own single-line masked editor.
//
// The editor draws its window itself (text, selection, caret, border) and
// keeps its own caret, selection, clipboard and key handling.  Its kind fixes
// what may be typed: free text (optionally under a picture of digit and sign
// positions), an integer, a decimal number, a latitude or longitude under a
// degree-and-minute picture, or a date under a date picture.
//
// Guarantees beyond the plain editor:
// - a latitude never leaves -90..90 and a longitude never -180..180, and no
//   minute or second field reaches 60: a key that would do so is refused;
// - cutting from an editor that cannot copy (dates, coordinates, numbers,
//   password text) leaves the text as it is; password text never reaches
//   the clipboard;
// - paste keeps to the picture and to the maximum length;
// - the focus arriving selects the whole text (puts the caret at the start
//   of a picture, a coordinate or a date), except when it is given back
//   after a box: the caret and selection stay where the user left them
//   (kept, unseen, while the focus was away), so typing goes on there.
#pragma once

#include <array>

#include "toolkit/base/StringBuffer.h"
#include "toolkit/component.h"

namespace toolkit {

// Editor kinds.
inline constexpr int kEditText = 1;
inline constexpr int kEditInteger = 2;
inline constexpr int kEditDecimal = 3;
inline constexpr int kEditLatitude = 6;
inline constexpr int kEditLongitude = 7;
inline constexpr int kEditDate = 8;

// Default pictures ('\xB0' is the degree sign of the code page).
inline constexpr const char* kLatitudePicture = "DD\xB0MM.mmm'$";
inline constexpr const char* kLongitudePicture = "DDD\xB0MM.mmm'$";
inline constexpr const char* kDatePicture = "MM-yyyy";

// Text of a latitude (kind 6) or longitude (kind 7) in degrees under a
// picture: D M S whole degrees / minutes / seconds, d m s their decimal
// fractions, $ the hemisphere letter; other characters are copied.  The
// two default pictures and "DD°MM'.mm $" / "DDD°MM'.mm $" round to their
// last digit; others truncate.  Empty text for an empty picture or another
// kind.
base::StringBuffer formatCoordinate(const char* picture, int kind, double degrees);
// Degrees read back from a text under its picture; 0.0 for a null
// argument, another kind, an empty text or a length other than the picture's.
double parseCoordinate(const char* picture, int kind, const char* text);
// The largest magnitude of the kind: 90 for latitude, 180 for longitude.
double coordinateLimit(int kind);
// True when the text under its picture is a value inside the kind's range
// with minute and second fields below 60.
bool coordinateTextValid(const char* picture, int kind, const char* text);

// Text of an OLE date under a date picture (the system's date formatting);
// empty when the date cannot be converted.
base::StringBuffer formatDatePicture(double date, const char* picture);
// The OLE date a text shows under a date picture whose numeric fields (d dd
// M MM yy yyyy H HH h hh m mm s ss) stand at fixed places; the parts the
// picture does not show come from `base`.  False for a text of another
// length, a field that is not a number, or an impossible date.
bool parseDatePicture(const char* picture, const char* text, double base, double* date);

// Picture of a date-time cell whose column has no mask.
inline constexpr const char* kDateTimePicture = "dd.MM.yyyy HH:mm";

class cXEdit2 : public cXComponent {
public:
    explicit cXEdit2(int maxLength);
    ~cXEdit2() override;

    // ---- overridden component operations ------------------------------------
    const ClassRecord* getClass() const override { return classRecord(ClassId::cXEdit2); }
    int create(HWND parentWindow) override;
    void setText(const char* text) override;
    base::StringBuffer getText() const override;
    bool setFontFace(const char* face, int points, int bold, int italic) override;
    bool setFontHandle(HFONT font) override;
    int paint(HDC hdc) override;
    int keyDown(ToolkitEvent* event, int key) override;
    int keyChar(ToolkitEvent* event, char c) override;
    int mouseDown(ToolkitEvent* event, int x, int y) override;
    int mouseUp(ToolkitEvent* event, int x, int y) override;
    int mouseDrag(ToolkitEvent* event, int x, int y) override;
    int gotFocus(ToolkitEvent* event) override;
    int lostFocus(ToolkitEvent* event) override;
    int resized(ToolkitEvent* event) override;
    int setCursor(ToolkitEvent* event) override;
    SIZE getMinimumSize() override;
    SIZE getPreferredSize(int left, int top, int right, int bottom) override;
    void setFrame(int style) override;

    // ---- own operations -------------------------------------------------------
    virtual void setKind(int kind, const char* picture);
    virtual int getKind() const { return kind_; }
    virtual base::StringBuffer getPicture() const { return picture_; }
    virtual void setValue(double value);
    virtual void setIntValue(int value);
    virtual void setTextValue(const char* text);
    virtual int getIntValue() const;
    // Decimal: the number; coordinates: degrees; dates: the OLE date shown
    // (0.0 when the text is no valid date, see dateValid).
    virtual double getValue() const;
    virtual int getCaret() const { return caret_; }
    virtual int getSelection() const { return selection_; }
    virtual int getInsertMode() const { return insertMode_; }
    virtual int getMaxLength() const { return maxLength_; }
    virtual void setCaret(int position, int selection);
    virtual void setSelection(int length);
    virtual void setInsertMode(int flag);
    virtual void setMaxLength(int n);
    virtual void setFixedLayout(int flag) { fixedLayout_ = flag != 0; }
    virtual void setCentred(int flag);

    // ---- non-virtual ------------------------------------------------------------
    void setPasswordMode(bool on) { passwordMode_ = on; repaint(); }
    bool passwordMode() const { return passwordMode_; }
    int firstVisible() const { return firstVisible_; }
    int borderStyle() const { return borderStyle_; }
    bool fixedLayout() const { return fixedLayout_; }
    // The text as the editor holds it (getText answers the same).
    const base::StringBuffer& value() const { return value_; }
    // Clipboard operations (as the keys run them); false when nothing happened.
    bool copy();
    bool cut();
    bool paste();
    // Dates: the text is a valid date under the picture.
    bool dateValid() const;
    // Types one character as keyChar would; false when it is refused.
    bool typeChar(char c);

private:
    bool pictured() const { return kind_ == kEditText && !picture_.isEmpty(); }
    bool coordinate() const { return kind_ == kEditLatitude || kind_ == kEditLongitude; }
    bool fixedKind() const { return kind_ >= kEditLatitude && kind_ <= kEditDate; }
    bool canCopy() const { return (kind_ == kEditText || kind_ == kEditInteger) && !passwordMode_; }
    bool acceptsAt(int position, char* c) const;
    void deleteSelection();
    // Pictured text keeps its picture: a selection going returns its digit
    // places to their blanks and keeps the fixed characters and the length.
    bool digitPlace(int position) const;
    int firstDigitPlace(int from, int to) const;
    void clearPicturedSelection();
    void removeSelection();
    void insertAt(const char* text);
    void blankUnderCaret();
    int selectionStart() const { return selection_ < 0 ? caret_ + selection_ : caret_; }
    int selectionLength() const { return selection_ < 0 ? -selection_ : selection_; }
    bool isPlaceholder(char c) const;
    int textHeight();
    int charWidth(char c);
    // Width of every character code in the editor's font (all '*' in
    // password mode), measured with one device context.
    std::array<int, 256> widthTable();
    // x of the first visible character.
    int textLeft(const std::array<int, 256>& widths);
    int caretX();
    int positionAt(int x);
    // Where the caret lands when moved to `position` from where it is.
    int snapCaret(int position) const;
    // Puts the caret at `caret` with the selection reaching back (or on) to
    // `anchor`, without moving the caret to a digit place.
    void selectTo(int caret, int anchor);
    void updateCaret();
    void changed();

    bool passwordMode_ = false;
    int kind_ = kEditText;
    int centred_ = 0;
    base::StringBuffer picture_;
    int firstVisible_ = 0;
    int caret_ = 0;
    int selection_ = 0;
    int insertMode_ = 1;
    int maxLength_ = 0;
    bool fixedLayout_ = false;
    RECT margins_{4, 2, 5, 3};
    int borderStyle_ = 1;
    bool dragging_ = false;
    int caretState_ = 0;
    int caretHeight_ = 0;
    int dragAnchor_ = 0;
    base::StringBuffer value_;
    SIZE measured_{0, 0};
    double dateBase_ = 0.0;  // the date last given; fields the picture lacks come from it
    // The focus left since it last came (a focus given back after a box
    // finds the editor where it was).
    bool focusLeft_ = false;
};

}  // namespace toolkit
