#pragma once

#include <QMargins>
#include <QSize>
#include <string_view>

// The register window's positions and sizes in pixels, in one place beside its keys: the
// window as its designer laid it out, which the operators know and the tests measure.
namespace registerlayout {

inline constexpr QSize windowSize{1126, 610};
inline constexpr int windowMargin = 3;  // around the tabs and the status bar
// The tabs' contents fill them, edge to edge and without gaps.
inline constexpr QMargins tabMargins{0, 0, 0, 0};
inline constexpr int tabSpacing = 0;
inline constexpr int summaryHeight = 104;  // the current ticket right of the live weight
inline constexpr int rowHeight = 26;       // the grid's rows
inline constexpr int buttonPanelHeight = 40;
inline constexpr int buttonTop = 6;  // within the panel
inline constexpr QSize buttonSize{75, 25};

// The left edges of the buttons in the panel, by the buttons' objectNames.
struct ButtonPlace {
    const char *button;
    int left;
};
inline constexpr ButtonPlace buttonPlaces[] = {
    {"Button1", 24},  {"Button3", 117},  {"Button4", 210},  {"Button12", 304},
    {"Button2", 396}, {"Button5", 489},  {"Button6", 582},  {"Button7", 675},
    {"Button8", 768}, {"Button10", 856}, {"Button13", 952}, {"Button11", 1016},
};
// The left edge of a button by its objectName; 0 for one the table does not place.
inline int buttonLeft(std::string_view button) {
    for (const ButtonPlace &place : buttonPlaces)
        if (button == place.button)
            return place.left;
    return 0;
}

// The grid's column widths, in the grid's order. The time columns are at least this wide and
// as wide as a whole date and time needs in the grid's font.
struct GridWidths {
    int number = 150;
    int customer = 200;
    int plate = 100;
    int goods = 120;
    int grade = 120;
    int weight = 80;  // 毛重 and 皮重
    int time = 130;   // 毛重日期 and 皮重日期
    int person = 70;  // 过磅员 and 监磅员
    int remark = 200;
    int net = 70;
    int capitals = 200;
};
inline constexpr GridWidths gridWidths;

}  // namespace registerlayout
