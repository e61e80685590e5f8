#pragma once

#include <cstdint>

class QWidget;
struct xcb_connection_t;

namespace forms {

// Tells an X window manager that the window has a border and a title, can be
// moved and nothing else: no window menu, no close, minimise or maximise.
void applyFixedWindowHints(QWidget& window);

// The atom named `name` on `connection`; XCB_ATOM_NONE when the server gives none.
std::uint32_t internAtom(xcb_connection_t* connection, const char* name);

} // namespace forms
