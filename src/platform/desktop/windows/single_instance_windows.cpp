// One copy per user log-on: a named mutex in the session's Local\ namespace, named after the
// identifier and the user's SID, and a hidden message-only window in the first copy that a second
// copy finds and hands its working directory and arguments to with WM_COPYDATA.

#include <windows.h>
// After windows.h:
#include <sddl.h>

#include <deque>

#include "platform/desktop/single_instance.hpp"
#include "platform/host/windows/win32.hpp"

namespace tessnode::desktop {
namespace {

using host::win::UniqueHandle;

constexpr const wchar_t* kWindowClass = L"tessnode.single-instance.hand-over";
// Marks our hand-over among whatever else WM_COPYDATA may bring.
constexpr ULONG_PTR kHandOverTag = 0x544E4831;  // "TNH1"
// Sent by the window to itself, so that the callback runs after the sender has been let go, and
// outside the inter-process send (where some calls, COM ones among them, are refused).
constexpr UINT kDeliverMessage = WM_APP + 0x31;
// The hand-over's size limit; a working directory and the arguments of one start are far smaller.
constexpr DWORD kMaxPayload = 1u << 20;

std::wstring user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    UniqueHandle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(user->User.Sid, &text)) return {};
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

// The guard's name: the identifier and the user's SID; Local\ keeps it inside this session.
host::Outcome<std::wstring> guard_name(const std::string& identifier) {
    auto wide = host::win::to_wide(identifier);
    if (!wide || wide->empty() || wide->find_first_of(std::wstring(L"\\\0", 2)) != std::wstring::npos) {
        return host::win::system_error(ERROR_INVALID_NAME);
    }
    const std::wstring sid = user_sid();
    return sid.empty() ? *wide : *wide + L"." + sid;
}

// Working directory and arguments, each as UTF-8 followed by a NUL.
std::string encode(const HandOver& hand_over) {
    std::string payload;
    payload.append(hand_over.working_directory).push_back('\0');
    for (const auto& arg : hand_over.args) payload.append(arg).push_back('\0');
    return payload;
}

std::optional<HandOver> decode(const char* data, std::size_t size) {
    if (size == 0 || data[size - 1] != '\0') return std::nullopt;
    HandOver hand_over;
    bool first = true;
    std::size_t start = 0;
    while (start < size) {
        const std::size_t end = std::string_view(data, size).find('\0', start);
        std::string part(data + start, end - start);
        if (first) {
            hand_over.working_directory = std::move(part);
            first = false;
        } else {
            hand_over.args.push_back(std::move(part));
        }
        start = end + 1;
    }
    return hand_over;
}

class WindowsSingleInstance final : public SingleInstance {
public:
    WindowsSingleInstance(UniqueHandle mutex, std::function<void(const HandOver&)> on_other_copy)
        : mutex_(std::move(mutex)), on_other_copy_(std::move(on_other_copy)) {}

    ~WindowsSingleInstance() override {
        if (window_ != nullptr) {
            SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            DestroyWindow(window_);
        }
    }

    host::Outcome<void> create_window(const std::wstring& title) {
        window_ = CreateWindowExW(0, kWindowClass, title.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        if (window_ == nullptr) return host::win::last_system_error();
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return {};
    }

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<WindowsSingleInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr) {
            if (message == WM_COPYDATA) {
                const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
                if (data == nullptr || data->dwData != kHandOverTag || data->cbData > kMaxPayload) return FALSE;
                auto hand_over = decode(static_cast<const char*>(data->lpData), data->cbData);
                if (!hand_over) return FALSE;
                self->waiting_.push_back(std::move(*hand_over));
                PostMessageW(window, kDeliverMessage, 0, 0);
                return TRUE;
            }
            if (message == kDeliverMessage) {
                self->deliver();
                return 0;
            }
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

private:
    void deliver() {
        while (!waiting_.empty()) {
            HandOver hand_over = std::move(waiting_.front());
            waiting_.pop_front();
            if (on_other_copy_) on_other_copy_(hand_over);
        }
    }

    UniqueHandle mutex_;
    std::function<void(const HandOver&)> on_other_copy_;
    HWND window_ = nullptr;
    std::deque<HandOver> waiting_;
};

host::Outcome<void> register_window_class() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &WindowsSingleInstance::window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kWindowClass;
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return host::win::last_system_error();
    }
    return {};
}

// The second copy: find the first copy's window and hand over. The first copy may hold the mutex
// but not have its window yet, so look again for a while; never wait longer than `timeout` for it,
// nor for its answer.
void hand_over_to_first_copy(const std::wstring& title, const HandOver& self, std::chrono::milliseconds timeout) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
    HWND window = nullptr;
    for (;;) {
        window = FindWindowExW(HWND_MESSAGE, nullptr, kWindowClass, title.c_str());
        if (window != nullptr || GetTickCount64() >= deadline) break;
        Sleep(20);
    }
    if (window == nullptr) return;

    // We were just started by the user, so we may give the first copy the right to come to the
    // front; without it the system would only flash its task-bar button.
    DWORD first_copy = 0;
    GetWindowThreadProcessId(window, &first_copy);
    if (first_copy != 0) AllowSetForegroundWindow(first_copy);

    std::string payload = encode(self);
    COPYDATASTRUCT data{};
    data.dwData = kHandOverTag;
    data.cbData = static_cast<DWORD>(payload.size());
    data.lpData = payload.data();
    const ULONGLONG now = GetTickCount64();
    const UINT wait_ms = static_cast<UINT>(deadline > now ? deadline - now : 0) + 1;
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                        SMTO_ABORTIFHUNG | SMTO_BLOCK, wait_ms, &answer);
}

}  // namespace

// The window belongs to the calling thread, so the callback already runs there whenever that thread
// pumps messages (the event loop, or a test's own loop); `run_on_main` is not needed on Windows.
host::Outcome<std::unique_ptr<SingleInstance>> claim_single_instance(SingleInstanceOptions options) {
    auto name = guard_name(options.identifier);
    if (!name) return name.error();
    const std::wstring mutex_name = L"Local\\" + name.value();

    UniqueHandle mutex(CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
    const DWORD error = GetLastError();
    // A first copy running elevated makes the mutex one that we may not open: it still runs.
    if (!mutex && error != ERROR_ACCESS_DENIED) return host::win::system_error(error);
    if (!mutex || error == ERROR_ALREADY_EXISTS) {
        mutex.reset();
        hand_over_to_first_copy(name.value(), options.self, options.hand_over_timeout);
        return std::unique_ptr<SingleInstance>();
    }

    if (auto registered = register_window_class(); !registered) return registered.error();
    auto guard = std::make_unique<WindowsSingleInstance>(std::move(mutex), std::move(options.on_other_copy));
    if (auto created = guard->create_window(name.value()); !created) return created.error();
    return std::unique_ptr<SingleInstance>(std::move(guard));
}

}  // namespace tessnode::desktop
