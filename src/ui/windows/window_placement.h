#pragma once
// Windows that the program centres on the screen, frame included: placed once the
// window manager has framed them, so that the title bar does not push them up.

class QWidget;

namespace morvalen::ui {

// From the window's first show on; the window owns what this installs.
void centrewhenshown(QWidget* window);

// Places the window's frame in the middle of its screen's available area.
void centreonscreen(QWidget* window);

}  // namespace morvalen::ui
