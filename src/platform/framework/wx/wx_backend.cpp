#include "platform/framework/wx/wx_backend.hpp"

#include <wx/app.h>
#include <wx/log.h>

#include <cstdio>

#include "platform/framework/wx/common.hpp"
#include "platform/framework/wx/runtime.hpp"
#include "platform/framework/wx/window.hpp"

namespace tessnode::framework::wxbackend {
namespace {

class BackendApp final : public wxApp {
public:
    bool OnInit() override { return true; }
    // An assert must never open a modal box: it would block the program (and its tests).
    void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                         const wxChar* msg) override {
        std::fprintf(stderr, "wx assert %s:%d %s: %s %s\n", utf8(file).c_str(), line, utf8(func).c_str(),
                     utf8(cond).c_str(), utf8(msg).c_str());
    }
};

[[noreturn]] void fail_setup(const std::string& reason) {
    std::fprintf(stderr, "Failed to setup app: %s\n", reason.c_str());
    end_process(101);
}

}  // namespace

int run(Builder builder, Context context) {
    auto* app = new BackendApp;
    wxApp::SetInstance(app);
    WxRuntime runtime(*app);
    std::unique_ptr<Core> core = builder.build(std::move(context), runtime);
    runtime.attach(*core);

    const SetupOutcome setup = core->setup_plugins();
    if (setup.kind == SetupOutcome::Kind::exit_now) return setup.exit_code;
    if (setup.kind == SetupOutcome::Kind::failed) {
        std::fprintf(stderr, "error while running tessnode application: %s\n", setup.error.c_str());
        return 101;
    }

    // The toolkit names the program after argv[0], and the web view keeps its storage in the data
    // folder of that name: let it be local_data_dir.
    static std::string name = core->config().identifier;
    static char* argv[] = {name.data(), nullptr};
    int argc = 1;
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "error while running tessnode application: the toolkit cannot start (no display?)\n");
        return 101;
    }
    // wx's own messages go to standard error, never into a modal box.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    app->SetAppName(wx_text(core->config().identifier));
    app->SetAppDisplayName(wx_text(core->config().product_name));

    runtime.loop_starting();
    Core* c = core.get();
    app->CallAfter([c, &runtime] {
        for (const WindowConfig& config : c->config().windows) {
            auto* window = new WebWindow(*c, runtime, config);
            runtime.add_window(window);
            if (!window->create_view()) fail_setup("cannot create the web view of window " + config.label);
            c->window_created(config.label);
        }
        auto r = c->run_setup_steps();
        if (!r) fail_setup(r.error().text);
    });
    app->OnRun();
    // Workers and the command thread may still run: the process ends here, without destructors.
    end_process(runtime.exit_code());
}

}  // namespace tessnode::framework::wxbackend
