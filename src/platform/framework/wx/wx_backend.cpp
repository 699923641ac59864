#include "platform/framework/wx/wx_backend.hpp"

#include <wx/app.h>
#include <wx/bmpbndl.h>
#include <wx/dirdlg.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/filesys.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stdpaths.h>
#include <wx/taskbar.h>
#include <wx/utils.h>
#include <wx/webview.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#ifdef _WIN32
#include <stdlib.h>
#else
#include <unistd.h>
#endif
#ifdef __WXGTK__
#include <dlfcn.h>
#endif

namespace tessnode::framework::wxbackend {
namespace {

wxString wx_text(std::string_view s) { return wxString::FromUTF8(s.data(), s.size()); }
std::string utf8(const wxString& s) { return s.utf8_string(); }

#ifdef __WXGTK__
// WebKitGTK's own script runner, already loaded with the web view. The toolkit's runner wraps
// every script in an eval of an escaped copy, which costs about half a microsecond per byte on the
// main thread. Without a callback nothing comes back.
using EvaluateJavascript = void (*)(void* web_view, const char* script, long length, const char* world_name,
                                    const char* source_uri, void* cancellable, void* callback, void* user_data);
EvaluateJavascript webkit_evaluate() {
    static const auto fn =
        reinterpret_cast<EvaluateJavascript>(dlsym(RTLD_DEFAULT, "webkit_web_view_evaluate_javascript"));
    return fn;
}
#endif

[[noreturn]] void end_process(int code) {
    // Workers may still run: no static destructors, no toolkit clean-up.
    std::fflush(nullptr);
    ::_exit(code);
}

wxImage to_wx_image(const Image& image) {
    const int n = image.width * image.height;
    auto* rgb = static_cast<unsigned char*>(malloc(static_cast<std::size_t>(n) * 3));
    auto* alpha = static_cast<unsigned char*>(malloc(static_cast<std::size_t>(n)));
    for (int i = 0; i < n; ++i) {
        rgb[i * 3] = image.rgba[i * 4];
        rgb[i * 3 + 1] = image.rgba[i * 4 + 1];
        rgb[i * 3 + 2] = image.rgba[i * 4 + 2];
        alpha[i] = image.rgba[i * 4 + 3];
    }
    return wxImage(image.width, image.height, rgb, alpha);  // takes both buffers
}

wxIcon to_wx_icon(const Image& image) {
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(to_wx_image(image)));
    return icon;
}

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

wxDEFINE_EVENT(kDrainEvents, wxThreadEvent);

// Keeps the decompressed bytes alive for the stream that reads them.
struct OwnedBytes {
    std::string bytes;
};
class OwningStream final : private OwnedBytes, public wxMemoryInputStream {
public:
    explicit OwningStream(std::string b) : OwnedBytes{std::move(b)}, wxMemoryInputStream(bytes.data(), bytes.size()) {}
};

class AssetHandler final : public wxWebViewHandler {
public:
    explicit AssetHandler(Core& core) : wxWebViewHandler("app"), core_(core) {}
    wxFSFile* GetFile(const wxString& uri) override {
        const auto path = asset_path_from_url(utf8(uri), core_.origin());
        if (!path) return nullptr;
        auto served = core_.assets().serve(*path);
        if (!served) return nullptr;
        return new wxFSFile(new OwningStream(std::move(served->bytes)), uri, wx_text(served->mime_type), wxString(),
                            wxDateTime::Now());
    }

private:
    Core& core_;
};

class WxRuntime;

class WebWindow;

// Files dragged onto the window reach the page as "window://drag-drop" events instead of making
// the web view navigate to them.
class DropTarget final : public wxFileDropTarget {
public:
    DropTarget(Core& core, std::string label) : core_(core), label_(std::move(label)) {}
    wxDragResult OnEnter(wxCoord, wxCoord, wxDragResult def) override {
        send("enter", nlohmann::json::array());
        return def;
    }
    wxDragResult OnDragOver(wxCoord, wxCoord, wxDragResult def) override {
        send("over", std::nullopt);
        return def;
    }
    void OnLeave() override { send("leave", std::nullopt); }
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
        nlohmann::json paths = nlohmann::json::array();
        for (const wxString& n : names) paths.push_back(utf8(n));
        send("drop", paths);
        return true;
    }

private:
    void send(const char* type, std::optional<nlohmann::json> paths) {
        nlohmann::json payload{{"type", type}};
        if (paths) payload["paths"] = *paths;
        core_.events().emit("window://drag-drop", dump_json(payload), label_);
    }
    Core& core_;
    std::string label_;
};

class WebWindow final : public wxFrame, public NativeWindow {
public:
    WebWindow(Core& core, WxRuntime& runtime, const WindowConfig& config);

    bool create_view();

    const std::string& label() const override { return label_; }
    WindowFacts facts() const override;
    bool is_visible() const override { return IsShown(); }
    void show() override { Show(true); }
    void hide() override { Show(false); }
    void request_focus() override {
        if (IsShown() && !IsIconized()) Raise();
    }
    std::optional<MonitorFacts> current_monitor() const override;
    void run_script(const std::string& script) override {
        if (view_ == nullptr) return;
#ifdef __WXGTK__
        if (const auto evaluate = webkit_evaluate()) {
            evaluate(view_->GetNativeBackend(), script.data(), static_cast<long>(script.size()), nullptr, nullptr,
                     nullptr, nullptr, nullptr);
            return;
        }
#endif
        view_->RunScriptAsync(wx_text(script));
    }
    void on_window_event(std::function<void(WindowEvent&)> handler) override { handler_ = std::move(handler); }

private:
    void on_close(wxCloseEvent& e);
    void on_navigating(wxWebViewEvent& e);
    void on_new_window(wxWebViewEvent& e);
    void on_message(wxWebViewEvent& e);
    void forward(WindowEvent::Kind kind) {
        if (!handler_) return;
        WindowEvent ev{kind};
        handler_(ev);
    }

    Core& core_;
    WxRuntime& runtime_;
    WindowConfig config_;
    std::string label_;
    wxWebView* view_ = nullptr;
    std::function<void(WindowEvent&)> handler_;
};

MonitorFacts monitor_facts(const wxDisplay& d) {
    const double scale = d.GetScaleFactor();
    auto rect = [&](const wxRect& r) {
        return Rect{static_cast<int>(r.x * scale), static_cast<int>(r.y * scale), static_cast<int>(r.width * scale),
                    static_cast<int>(r.height * scale)};
    };
    MonitorFacts m;
    const wxString name = d.GetName();
    if (!name.empty()) m.name = utf8(name);
    m.area = rect(d.GetGeometry());
    m.work_area = rect(d.GetClientArea());
    m.scale_factor = scale;
    return m;
}

class WxTray final : public wxTaskBarIcon, public TrayIcon {
public:
    explicit WxTray(TrayIconSpec spec) : spec_(std::move(spec)) {
        using K = TrayEvent::Kind;
        using B = TrayEvent::Button;
        using S = TrayEvent::State;
        Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) {
            report(K::click, B::left, S::down);
#ifdef __WXGTK__
            // GTK reports a whole click (the icon's activation) as one press: the release is over.
            report(K::click, B::left, S::up);
#endif
            if (spec_.menu_on_left_click) {
                std::unique_ptr<wxMenu> menu(CreatePopupMenu());
                PopupMenu(menu.get());
            }
        });
        Bind(wxEVT_TASKBAR_LEFT_UP, [this](wxTaskBarIconEvent&) { report(K::click, B::left, S::up); });
        Bind(wxEVT_TASKBAR_LEFT_DCLICK, [this](wxTaskBarIconEvent&) {
#ifndef __WXGTK__
            report(K::double_click, B::left, S::up);
#endif
        });
        // The toolkit opens the menu on the right button itself.
        Bind(wxEVT_TASKBAR_RIGHT_DOWN, [this](wxTaskBarIconEvent& e) {
            report(K::click, B::right, S::down);
            e.Skip();
        });
        Bind(wxEVT_TASKBAR_RIGHT_UP, [this](wxTaskBarIconEvent& e) {
            report(K::click, B::right, S::up);
            e.Skip();
        });
        Bind(wxEVT_TASKBAR_MOVE, [this](wxTaskBarIconEvent& e) {
            report(K::move, B::left, S::up);
            e.Skip();
        });
        Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
            const int index = e.GetId() - kFirstId;
            if (index >= 0 && index < static_cast<int>(spec_.menu.size()) && spec_.on_menu) {
                spec_.on_menu(MenuEvent{spec_.menu[static_cast<std::size_t>(index)].id});
            }
        });
    }

    bool show_icon() { return SetIcon(wxBitmapBundle(wxBitmap(to_wx_image(spec_.icon))), wx_text(spec_.tooltip)); }
    const std::string& id() const override { return spec_.id; }

protected:
    wxMenu* CreatePopupMenu() override {
        auto* menu = new wxMenu;
        for (std::size_t i = 0; i < spec_.menu.size(); ++i) {
            wxMenuItem* item = menu->Append(kFirstId + static_cast<int>(i), wx_text(spec_.menu[i].text));
            item->Enable(spec_.menu[i].enabled);
        }
        return menu;
    }

private:
    static constexpr int kFirstId = wxID_HIGHEST + 100;

    void report(TrayEvent::Kind kind, TrayEvent::Button button, TrayEvent::State state) {
        if (spec_.on_icon) spec_.on_icon(*this, TrayEvent{kind, button, state, spec_.id});
    }

    TrayIconSpec spec_;
};

class WxRuntime final : public Runtime {
public:
    explicit WxRuntime(BackendApp& app) : app_(app), main_thread_(std::this_thread::get_id()) {
        app_.Bind(kDrainEvents, [this](wxThreadEvent&) {
            if (core_ != nullptr) core_->drain_events();
        });
    }

    void attach(Core& core) { core_ = &core; }

    // The loop is about to run: queued tasks go to it.
    void loop_starting() {
        std::vector<std::function<void()>> tasks;
        bool drain;
        {
            std::lock_guard lock(mutex_);
            ready_ = true;
            tasks.swap(pending_);
            drain = drain_pending_;
        }
        for (auto& t : tasks) app_.CallAfter(std::move(t));
        if (drain) wake_event_queue();
    }

    void run_on_main(std::function<void()> task) override {
        {
            std::lock_guard lock(mutex_);
            if (!ready_) {
                pending_.push_back(std::move(task));
                return;
            }
        }
        app_.CallAfter(std::move(task));
    }

    void wake_event_queue() override {
        {
            std::lock_guard lock(mutex_);
            if (!ready_) {
                drain_pending_ = true;
                return;
            }
        }
        wxQueueEvent(&app_, new wxThreadEvent(kDrainEvents));
    }

    void request_exit(int code) override {
        exit_code_ = code;
        // Ending the loop under an open dialog is what crashes toolkits; nothing of ours needs to
        // run on the way out, so end the process right here.
        if (modal_depth_ > 0) end_process(code);
        app_.ExitMainLoop();
    }

    bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
    int exit_code() const { return exit_code_; }

    NativeWindow* window(std::string_view label) override {
        for (WebWindow* w : windows_) {
            if (w->label() == label) return w;
        }
        return nullptr;
    }
    std::vector<std::string> window_labels() const override {
        std::vector<std::string> out;
        for (WebWindow* w : windows_) out.push_back(w->label());
        return out;
    }
    void add_window(WebWindow* w) { windows_.push_back(w); }
    void remove_window(WebWindow* w) { std::erase(windows_, w); }

    std::vector<MonitorFacts> monitors() const override {
        std::vector<MonitorFacts> out;
        for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) out.push_back(monitor_facts(wxDisplay(i)));
        return out;
    }
    std::optional<MonitorFacts> primary_monitor() const override {
        for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
            const wxDisplay d(i);
            if (d.IsPrimary()) return monitor_facts(d);
        }
        return std::nullopt;
    }
    std::pair<int, int> cursor_position() const override {
        const wxPoint p = wxGetMousePosition();
        return {p.x, p.y};
    }

    void open_dialog(NativeWindow* parent, OpenDialogOptions o,
                     std::function<void(std::optional<std::vector<std::string>>)> done) override {
        wxWindow* owner = dynamic_cast<wxWindow*>(parent);
        // Shown from the loop, not from inside the message handler that asked for it.
        run_on_main([this, owner, o = std::move(o), done = std::move(done)] {
            std::optional<std::vector<std::string>> result;
            const wxString title = wx_text(o.title.value_or(o.directory ? "Select a folder" : "Select a file"));
            const wxString start = wx_text(o.default_path.value_or(""));
            if (o.directory) {
                long style = wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST | (o.multiple ? wxDD_MULTIPLE : 0);
                wxDirDialog dialog(owner, title, start, style);
                if (show_modal(dialog) == wxID_OK) {
                    wxArrayString paths;
                    if (o.multiple) dialog.GetPaths(paths); else paths.push_back(dialog.GetPath());
                    result.emplace();
                    for (const wxString& p : paths) result->push_back(utf8(p));
                }
            } else {
                long style = wxFD_OPEN | wxFD_FILE_MUST_EXIST | (o.multiple ? wxFD_MULTIPLE : 0);
                wxFileDialog dialog(owner, title, start, wxString(), wildcard(o.filters), style);
                if (show_modal(dialog) == wxID_OK) {
                    wxArrayString paths;
                    if (o.multiple) dialog.GetPaths(paths); else paths.push_back(dialog.GetPath());
                    result.emplace();
                    for (const wxString& p : paths) result->push_back(utf8(p));
                }
            }
            done(std::move(result));
        });
    }

    void save_dialog(NativeWindow* parent, SaveDialogOptions o,
                     std::function<void(std::optional<std::string>)> done) override {
        wxWindow* owner = dynamic_cast<wxWindow*>(parent);
        run_on_main([this, owner, o = std::move(o), done = std::move(done)] {
            wxFileDialog dialog(owner, wx_text(o.title.value_or("Save")), wx_text(o.default_path.value_or("")),
                                wxString(), wildcard(o.filters), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
            std::optional<std::string> result;
            if (show_modal(dialog) == wxID_OK) result = utf8(dialog.GetPath());
            done(std::move(result));
        });
    }

    void message_dialog(NativeWindow* parent, MessageDialogOptions o, std::function<void(bool)> done) override {
        wxWindow* owner = dynamic_cast<wxWindow*>(parent);
        run_on_main([this, owner, o = std::move(o), done = std::move(done)] {
            long style = o.buttons == MessageDialogOptions::Buttons::ok          ? wxOK
                         : o.buttons == MessageDialogOptions::Buttons::ok_cancel ? wxOK | wxCANCEL
                                                                                 : wxYES_NO;
            style |= o.kind == MessageDialogOptions::Kind::error     ? wxICON_ERROR
                     : o.kind == MessageDialogOptions::Kind::warning ? wxICON_WARNING
                                                                     : wxICON_INFORMATION;
            wxMessageDialog dialog(owner, wx_text(o.message), wx_text(o.title.value_or("")), style);
            if (o.ok_label) {
                if (o.buttons == MessageDialogOptions::Buttons::yes_no) dialog.SetYesNoLabels(wx_text(*o.ok_label), wx_text(o.cancel_label.value_or("No")));
                else dialog.SetOKCancelLabels(wx_text(*o.ok_label), wx_text(o.cancel_label.value_or("Cancel")));
            }
            const int answer = show_modal(dialog);
            done(answer == wxID_OK || answer == wxID_YES);
        });
    }

    host::Outcome<void> open_with_default(const std::string& target) override {
#ifdef __WXGTK__
        // xdg-open with the target as its one argument; the toolkit reaps it when it ends.
        const std::string program = "xdg-open";
        const char* const argv[] = {program.c_str(), target.c_str(), nullptr};
        if (wxExecute(argv, wxEXEC_ASYNC) <= 0) return host::SystemError{"cannot start xdg-open"};
        return {};
#else
        const bool address = target.find("://") != std::string::npos || target.starts_with("mailto:") ||
                             target.starts_with("tel:");
        const bool ok = address ? wxLaunchDefaultBrowser(wx_text(target)) : wxLaunchDefaultApplication(wx_text(target));
        if (!ok) return host::SystemError{"cannot open " + target};
        return {};
#endif
    }

    host::Outcome<std::shared_ptr<TrayIcon>> create_tray(TrayIconSpec spec) override {
        if (!wxTaskBarIcon::IsAvailable()) return host::SystemError{"no system tray on this desktop"};
        // The tray icon lives as long as the process; the toolkit owns its native side.
        auto* tray = new WxTray(std::move(spec));
        if (!tray->show_icon()) {
            delete tray;
            return host::SystemError{"the tray icon cannot be shown"};
        }
        return std::shared_ptr<TrayIcon>(tray, [](TrayIcon*) {});
    }

    std::string framework_version() const override { return wxVERSION_NUM_DOT_STRING; }
    std::string executable_path() const override { return utf8(wxStandardPaths::Get().GetExecutablePath()); }

private:
    static wxString wildcard(const std::vector<DialogFilter>& filters) {
        wxString out;
        for (const DialogFilter& f : filters) {
            wxString patterns;
            for (const std::string& e : f.extensions) {
                if (!patterns.empty()) patterns += ";";
                patterns += e == "*" ? wxString("*") : "*." + wx_text(e);
            }
            if (!out.empty()) out += "|";
            out += wx_text(f.name) + " (" + patterns + ")|" + patterns;
        }
        return out.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : out;
    }

    int show_modal(wxDialog& dialog) {
        ++modal_depth_;
        const int answer = dialog.ShowModal();
        --modal_depth_;
        return answer;
    }

    BackendApp& app_;
    Core* core_ = nullptr;
    std::thread::id main_thread_;
    std::mutex mutex_;
    bool ready_ = false;
    bool drain_pending_ = false;
    std::vector<std::function<void()>> pending_;
    std::vector<WebWindow*> windows_;
    int modal_depth_ = 0;
    std::atomic<int> exit_code_{0};
};

WebWindow::WebWindow(Core& core, WxRuntime& runtime, const WindowConfig& config)
    : core_(core), runtime_(runtime), config_(config), label_(config.label) {
    long style = wxDEFAULT_FRAME_STYLE;
    if (!config.resizable) style &= ~wxRESIZE_BORDER;
    if (!config.maximizable || !config.resizable) style &= ~wxMAXIMIZE_BOX;
    if (!config.minimizable) style &= ~wxMINIMIZE_BOX;
    if (!config.closable) style &= ~wxCLOSE_BOX;
    if (!config.decorations) style = wxBORDER_NONE;
    Create(nullptr, wxID_ANY, wx_text(config.title), wxDefaultPosition, wxDefaultSize, style);
    SetIcon(to_wx_icon(core.default_window_icon()));
    Bind(wxEVT_CLOSE_WINDOW, &WebWindow::on_close, this);
    Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& e) {
        forward(e.GetActive() ? WindowEvent::Kind::focused : WindowEvent::Kind::unfocused);
        e.Skip();
    });
    Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
        forward(WindowEvent::Kind::moved);
        e.Skip();
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        forward(WindowEvent::Kind::resized);
        e.Skip();
    });
}

bool WebWindow::create_view() {
    view_ = wxWebView::New();
    if (view_ == nullptr) return false;
    // Custom schemes must be known before the view exists.
    view_->RegisterHandler(wxSharedPtr<wxWebViewHandler>(new AssetHandler(core_)));
    if (!view_->Create(this, wxID_ANY, wxWebViewDefaultURLStr)) return false;
#ifdef NDEBUG
    view_->EnableAccessToDevTools(false);
#else
    view_->EnableAccessToDevTools(true);
#endif
    if (!view_->AddScriptMessageHandler("host")) return false;
    if (!view_->AddUserScript(wx_text(core_.bridge_script()), wxWEBVIEW_INJECT_AT_DOCUMENT_START)) return false;
    view_->Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, &WebWindow::on_message, this);
    view_->Bind(wxEVT_WEBVIEW_NAVIGATING, &WebWindow::on_navigating, this);
    view_->Bind(wxEVT_WEBVIEW_NEWWINDOW, &WebWindow::on_new_window, this);
    view_->Bind(wxEVT_WEBVIEW_ERROR, [](wxWebViewEvent& e) {
        std::fprintf(stderr, "web view error: %s %s\n", utf8(e.GetURL()).c_str(), utf8(e.GetString()).c_str());
    });
    if (config_.drag_drop) {
#ifdef __WXGTK__
        // WebKit is a drop site of its own and would take the files (or go to them). Without it
        // the drop falls through to the window, whose target hands the paths to the page.
        using DragDestUnset = void (*)(void* widget);
        if (const auto unset = reinterpret_cast<DragDestUnset>(dlsym(RTLD_DEFAULT, "gtk_drag_dest_unset"))) {
            unset(view_->GetNativeBackend());
        }
        SetDropTarget(new DropTarget(core_, label_));
#else
        view_->SetDropTarget(new DropTarget(core_, label_));
#endif
    }
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(view_, 1, wxEXPAND);
    SetSizer(sizer);
    SetClientSize(FromDIP(wxSize(config_.width, config_.height)));
    if (!config_.resizable) {
        // Pin the size for window managers that honour the hints.
        SetMinSize(GetSize());
        SetMaxSize(GetSize());
    }
    if (config_.center) Centre();
    view_->LoadURL(wx_text(core_.start_url(config_)));
    if (config_.visible) {
        Show(true);
        if (config_.focus) Raise();
    }
    return true;
}

WindowFacts WebWindow::facts() const {
    const double scale = GetContentScaleFactor();
    auto physical = [&](const wxPoint& p, const wxSize& s) {
        return Rect{static_cast<int>(p.x * scale), static_cast<int>(p.y * scale), static_cast<int>(s.x * scale),
                    static_cast<int>(s.y * scale)};
    };
    WindowFacts f;
    f.inner = physical(ClientToScreen(wxPoint(0, 0)), GetClientSize());
    f.outer = physical(GetScreenPosition(), GetSize());
    f.scale_factor = scale;
    f.visible = IsShown();
    f.focused = const_cast<WebWindow*>(this)->IsActive();
    f.maximized = IsMaximized();
    f.minimized = IsIconized();
    f.fullscreen = IsFullScreen();
    f.resizable = HasFlag(wxRESIZE_BORDER);
    f.decorated = !HasFlag(wxBORDER_NONE);
    f.closable = HasFlag(wxCLOSE_BOX);
    f.maximizable = HasFlag(wxMAXIMIZE_BOX);
    f.minimizable = HasFlag(wxMINIMIZE_BOX);
    f.enabled = IsEnabled();
    f.always_on_top = HasFlag(wxSTAY_ON_TOP);
    f.title = utf8(GetTitle());
    f.theme = wxSystemSettings::GetAppearance().IsDark() ? "dark" : "light";
    return f;
}

std::optional<MonitorFacts> WebWindow::current_monitor() const {
    const int index = wxDisplay::GetFromWindow(const_cast<WebWindow*>(this));
    if (index == wxNOT_FOUND) return std::nullopt;
    return monitor_facts(wxDisplay(static_cast<unsigned>(index)));
}

void WebWindow::on_close(wxCloseEvent& e) {
    WindowEvent ev{WindowEvent::Kind::close_requested};
    if (handler_) handler_(ev);
    if (ev.close_prevented && e.CanVeto()) {
        e.Veto();
        return;
    }
    runtime_.remove_window(this);
    Destroy();
    if (runtime_.window_labels().empty()) runtime_.request_exit(0);
}

void WebWindow::on_navigating(wxWebViewEvent& e) {
    const std::string url = utf8(e.GetURL());
    // The page never leaves its origin. Links the user clicks are sent to the default browser by
    // the bridge script (the toolkit cannot tell a click from a script here).
    if (!asset_path_from_url(url, core_.origin()) && url != "about:blank") e.Veto();
}

void WebWindow::on_new_window(wxWebViewEvent&) {
    // No second window; links that ask for one are handled as clicks by the bridge script.
}

void WebWindow::on_message(wxWebViewEvent& e) {
    core_.handle_message(label_, utf8(view_->GetCurrentURL()), utf8(e.GetString()));
}

void fail_setup(const std::string& reason) {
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
    end_process(runtime.exit_code());
}

}  // namespace tessnode::framework::wxbackend
