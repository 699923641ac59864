// The page's side of a window: the web view, the asset scheme, the page's messages, navigation.
#include <wx/filesys.h>
#include <wx/mstream.h>
#include <wx/sizer.h>

#include <cstdio>
#ifdef __WXGTK__
#include <dlfcn.h>
#endif

#include "platform/framework/wx/common.hpp"
#include "platform/framework/wx/drop_target.hpp"
#include "platform/framework/wx/window.hpp"

namespace tessnode::framework::wxbackend {
namespace {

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

}  // namespace

bool WebWindow::create_view() {
    view_ = wxWebView::New();
    if (view_ == nullptr) return false;
    // Custom schemes must be known before the view exists.
    view_->RegisterHandler(wxSharedPtr<wxWebViewHandler>(new AssetHandler(core_)));
    if (!view_->Create(this, wxID_ANY, wxWebViewDefaultURLStr)) return false;
#ifdef NDEBUG
    // The shipped window is no browser: no developer tools, and no menu of the view's own, whose
    // Back and Reload would drop the page. Copying keeps its keys and the page's clipboard calls.
    view_->EnableAccessToDevTools(false);
    view_->EnableContextMenu(false);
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

void WebWindow::run_script(const std::string& script) {
    if (view_ == nullptr) return;
#ifdef __WXGTK__
    if (const auto evaluate = webkit_evaluate()) {
        evaluate(view_->GetNativeBackend(), script.data(), static_cast<long>(script.size()), nullptr, nullptr, nullptr,
                 nullptr, nullptr);
        return;
    }
#endif
    view_->RunScriptAsync(wx_text(script));
}

void WebWindow::on_navigating(wxWebViewEvent& e) {
    const std::string url = utf8(e.GetURL());
    // The page never leaves its origin. Links the user clicks are sent to the default browser by
    // the bridge script (the toolkit cannot tell a click from a script here).
    if (asset_path_from_url(url, core_.origin())) {
        page_requested_ = true;
        return;
    }
    // The view starts on a blank page; once ours is on its way, a step back in the view's history
    // (a mouse's back button, Alt+Left) would leave a white window.
    if (url == "about:blank" && !page_requested_) return;
    e.Veto();
}

void WebWindow::on_new_window(wxWebViewEvent&) {
    // No second window; links that ask for one are handled as clicks by the bridge script.
}

void WebWindow::on_message(wxWebViewEvent& e) {
    core_.handle_message(label_, utf8(view_->GetCurrentURL()), utf8(e.GetString()));
}

}  // namespace tessnode::framework::wxbackend
