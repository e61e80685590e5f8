#pragma once

#include "form.h"
#include "runtime.h"

#include <functional>
#include <memory>

namespace forms {

// The runtime on Qt: starts the process's only window from its description,
// shows it, raises Activate and serves the program until it ends.
class Application final : public Runtime {
public:
    using FormFactory = std::function<std::unique_ptr<Form>()>;

    // Never returns while the window's Activate runs; takes no command line.
    static int run(const FormFactory& createForm);

    void doEvents() override;
    [[noreturn]] void endProgram() override;
    [[noreturn]] void raiseError(const ErrorKind& kind, const std::string& detail) override;

private:
    Form* decodeAfterFirstPump_ = nullptr;
};

} // namespace forms
