/*
 * Runs posted jobs one at a time on a single worker that starts lazily. The queue is guarded by a
 * mutex and a condition variable, and the destructor is what stops it.
 */
#include "platform/framework/core/command_thread.hpp"

namespace tessnode::framework {

CommandThread::~CommandThread() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Swapping the queue out under the lock makes the worker stop after its current job.
        dropped.swap(jobs_);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    // Dropped here, outside the lock: a dropped call answers as it goes.
    dropped.clear();
}

void CommandThread::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        jobs_.push_back(std::move(job));
        // Starting the thread under the lock keeps two posting threads from both creating it. A
        // post made after stopping is dropped.
        if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    }
    wake_.notify_one();
}

void CommandThread::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace tessnode::framework
