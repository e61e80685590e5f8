#include "application.h"

#include <QApplication>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace forms {

namespace {

// Qt aborts with a core dump when it cannot reach the display; say it plainly instead.
bool displayReachable()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::string_view(platform).substr(0, 3) != "xcb")
        return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "Zivozada: no X display to open the window on (DISPLAY is not set)\n");
        return false;
    }
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (!reachable)
        std::fprintf(stderr, "Zivozada: cannot connect to the X display \"%s\"\n", display);
    return reachable;
}

} // namespace

int Application::run(const FormFactory& createForm)
{
    if (!displayReachable())
        return 1;
    // The program has no command line of its own, so Qt sees none either.
    static char name[] = "zivozada";
    static char* argv[] = {name, nullptr};
    static int argc = 1;
    QApplication qt(argc, argv);
    Application runtime;
    installRuntime(&runtime);

    std::unique_ptr<Form> form = createForm();
    runtime.decodeAfterFirstPump_ = form.get();
    form->showCentred();
    form->Activate();
    return QApplication::exec();
}

void Application::doEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The first pump puts the window and its first picture on screen. Only
    // then do helpers decode the other pictures: decoding beside the window's
    // creation, first show and first paint slowed them by more than it saved.
    if (decodeAfterFirstPump_) {
        decodeAfterFirstPump_->startDecoding();
        decodeAfterFirstPump_ = nullptr;
    }
}

void Application::endProgram()
{
    std::fflush(nullptr);
    std::_Exit(0);
}

void Application::raiseError(const ErrorKind& kind, const std::string& detail)
{
    reportErrorAndExit(kind, detail);
}

} // namespace forms
