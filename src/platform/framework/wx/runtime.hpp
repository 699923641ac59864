/*
 * Declares the wx Runtime and monitor_facts. WxRuntime is built with the application object, given
 * its Core through attach, and told by loop_starting when queued tasks may go to the loop; windows
 * add and remove themselves, and every dialog passes through show_modal.
 */
#pragma once
// The wx backend's Runtime: the main loop's task queue and event wake-ups, the windows, monitors,
// dialogs, the opener and the tray.

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/display.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/framework/core/app.hpp"

namespace tessnode::framework::wxbackend {

class WebWindow;

MonitorFacts monitor_facts(const wxDisplay& d);

class WxRuntime final : public Runtime {
public:
    explicit WxRuntime(wxApp& app);

    // Until this is called the drain handler ignores wake-ups.
    void attach(Core& core) { core_ = &core; }
    // The loop is about to run: queued tasks go to it.
    void loop_starting();

    void run_on_main(std::function<void()> task) override;
    void wake_event_queue() override;
    void request_exit(int code) override;
    bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
    int exit_code() const { return exit_code_; }

    NativeWindow* window(std::string_view label) override;
    std::vector<std::string> window_labels() const override;
    // The pointers are not owned; each stays listed until remove_window is called with it.
    void add_window(WebWindow* w) { windows_.push_back(w); }
    void remove_window(WebWindow* w) { std::erase(windows_, w); }

    std::vector<MonitorFacts> monitors() const override;
    std::optional<MonitorFacts> primary_monitor() const override;
    std::pair<int, int> cursor_position() const override;

    void open_dialog(NativeWindow* parent, OpenDialogOptions options,
                     std::function<void(std::optional<std::vector<std::string>>)> done) override;
    void save_dialog(NativeWindow* parent, SaveDialogOptions options,
                     std::function<void(std::optional<std::string>)> done) override;
    void message_dialog(NativeWindow* parent, MessageDialogOptions options, std::function<void(bool)> done) override;

    host::Outcome<void> open_with_default(const std::string& target) override;
    host::Outcome<void> reveal_item(const std::string& path) override;
    host::Outcome<std::shared_ptr<TrayIcon>> create_tray(TrayIconSpec spec) override;

    std::string framework_version() const override;
    std::string executable_path() const override;

private:
    int show_modal(wxDialog& dialog);

    wxApp& app_;
    Core* core_ = nullptr;
    std::thread::id main_thread_;
    // Guards ready_, drain_pending_ and pending_, which the posting methods may touch from other
    // threads.
    std::mutex mutex_;
    bool ready_ = false;
    // Records wake-ups that came before the loop was ready; loop_starting turns them into one
    // drain.
    bool drain_pending_ = false;
    std::vector<std::function<void()>> pending_;
    std::vector<WebWindow*> windows_;
    // Number of dialogs currently inside ShowModal.
    int modal_depth_ = 0;
    // Written by request_exit, read through exit_code.
    std::atomic<int> exit_code_{0};
};

}  // namespace tessnode::framework::wxbackend
