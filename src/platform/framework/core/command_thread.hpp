#pragma once
// The thread the program's own commands run on: one job at a time, in the order posted, so that a
// command waiting for a child process leaves the main loop (window, tray, events) running.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tessnode::framework {

class CommandThread {
public:
    CommandThread() = default;
    // Lets the job that runs finish, drops those still queued and joins the thread.
    ~CommandThread();
    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    // Any thread. The thread starts with the first job.
    void post(std::function<void()> job);

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tessnode::framework
