#pragma once

class QWidget;

namespace forms {

// Tells an X window manager that the window has a border and a title, can be
// moved and nothing else: no window menu, no close, minimise or maximise.
void applyFixedWindowHints(QWidget& window);

} // namespace forms
