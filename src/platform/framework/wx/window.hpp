#pragma once
// A window with the page: the frame (window.cpp) and its web view (web_view.cpp).

#include <wx/frame.h>
#include <wx/webview.h>

#include <functional>
#include <string>

#include "platform/framework/core/app.hpp"

namespace tessnode::framework::wxbackend {

class WxRuntime;

class WebWindow final : public wxFrame, public NativeWindow {
public:
    WebWindow(Core& core, WxRuntime& runtime, const WindowConfig& config);

    // Makes the web view, loads the start page and shows the window as configured.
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
    void run_script(const std::string& script) override;
    void on_window_event(std::function<void(WindowEvent&)> handler) override { handler_ = std::move(handler); }

private:
    void on_close(wxCloseEvent& e);
    void on_navigating(wxWebViewEvent& e);
    void on_new_window(wxWebViewEvent& e);
    void on_message(wxWebViewEvent& e);
    void forward(WindowEvent::Kind kind);

    Core& core_;
    WxRuntime& runtime_;
    WindowConfig config_;
    std::string label_;
    wxWebView* view_ = nullptr;
    bool page_requested_ = false;  // the view has been sent to the page: no way back to the blank one
    std::function<void(WindowEvent&)> handler_;
};

}  // namespace tessnode::framework::wxbackend
