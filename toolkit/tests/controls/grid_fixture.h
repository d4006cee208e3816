// Shared pieces of the grid tests: a grid that is its own owner and
// records what it hears.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "testsupport/message_pump.h"
#include "toolkit/grid.h"

namespace toolkit {

// Every client pixel of a grid, as the screen holds it now.
inline std::vector<COLORREF> GridScreen(cXGrid* grid) {
    const RECT client = grid->getClientRect();
    std::vector<COLORREF> out;
    HDC dc = GetDC(grid->getWindow());
    for (int y = 0; y < client.bottom; ++y) {
        for (int x = 0; x < client.right; ++x) out.push_back(GetPixel(dc, x, y));
    }
    ReleaseDC(grid->getWindow(), dc);
    return out;
}

// Paints the whole grid again at once.
inline void RepaintGrid(cXGrid* grid) {
    grid->repaint();
    UpdateWindow(grid->getWindow());
    testsupport::Pump();
}

// How many pixels differ from what a full repaint draws (the screen is left
// repainted).
inline int StalePixels(cXGrid* grid) {
    testsupport::Pump();
    const std::vector<COLORREF> shown = GridScreen(grid);
    RepaintGrid(grid);
    const std::vector<COLORREF> full = GridScreen(grid);
    int differ = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) differ += shown[i] != full[i] ? 1 : 0;
    return differ;
}

// A font of the fixed-metric test face, `height` pixels high; the caller deletes it.
inline HFONT MakeTestFont(int height) {
    LOGFONTA lf{};
    lf.lfHeight = -height;
    std::strcpy(lf.lfFaceName, "ZL Fixed Test");
    return CreateFontIndirectA(&lf);
}

// Gives a component the fixed-metric test font, 16 pixels high (8 wide).
inline void UseTestFont(cXComponent* c) {
    LOGFONTA lf{};
    lf.lfHeight = -16;
    std::strcpy(lf.lfFaceName, "ZL Fixed Test");
    c->setLogFont(&lf);
}

// A grid whose owner is itself: records notifications and answers them
// from a table of handlers.
class OwnedGrid : public cXGrid {
public:
    int processEvent(ToolkitEvent* e) override {
        if (e != nullptr && e->source == this && e->type == TE_NOTIFY) {
            notifications.push_back({e->detail5, e->detail6, e->detail1});
            auto it = handlers.find(e->detail5);
            if (it != handlers.end()) return it->second(*e);
            return 0;
        }
        if (e != nullptr && e->type == TE_ACTION && e->source == this) actions.push_back(*e);
        return cXGrid::processEvent(e);
    }
    struct Note {
        int code, column, row;
    };
    std::vector<Note> notifications;
    std::vector<ToolkitEvent> actions;
    std::map<int, std::function<int(ToolkitEvent&)>> handlers;

    int count(int code) const {
        int n = 0;
        for (const Note& note : notifications) n += note.code == code ? 1 : 0;
        return n;
    }
};

}  // namespace toolkit
