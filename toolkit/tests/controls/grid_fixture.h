// Shared pieces of the grid tests: a grid that is its own owner and
// records what it hears.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "toolkit/grid.h"

namespace toolkit {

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
