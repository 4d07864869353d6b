#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where the main window's controls sit. The client area below the menu bar; every position of the
// window is given in it.
namespace frm_main_layout {

inline constexpr int kClientWidth = 977;
inline constexpr int kClientHeight = 606;
inline constexpr int kToolbarHeight = 24;
inline constexpr QRect kMainTabArea{8, 30, 961, 485};
inline constexpr QPoint kKonfigTabPos{16, 54};  // (8, 24) inside the main tab strip
inline constexpr QRect kKonfigPanel{17, 75, 943, 431};
inline constexpr QPoint kPagePos{16, 54};
inline constexpr int kDiagnoseHeight = 449;
inline constexpr int kDiagnoseWidth = 760;
inline constexpr QSize kFirmwareSize{297,
                                     269};  // the log, its bar, the notice and the image under the button
inline constexpr QRect kStatusFrame{8, 520, 345, 81};
inline constexpr QRect kDatenkabelFrame{360, 520, 356, 81};
inline constexpr int kMainTabHeight = 22;
inline constexpr int kKonfigTabHeight = 20;
inline constexpr QColor kActiveTabText{0, 0, 240};
inline constexpr QColor kHoverTab{251, 253, 251};
inline constexpr QColor kOutline{64, 64, 64};
inline constexpr int kPortEntries = 33;  // entry 0 "search", then ports 1 to 32
// The pages' captions are laid out in pixels: one font, sized in pixels, so that they fit the same
// way on every desktop and in the tests.
inline constexpr int kPageFontPixels = 11;

}  // namespace frm_main_layout
