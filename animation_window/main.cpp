/*
 * Runs the runtime with a new Zivozada window as its form.
 */
#include "application.h"
#include "zivozada.h"

int main()
{
    return forms::Application::run([] { return std::make_unique<Zivozada>(); });
}
