/*
 * Runs a fixed set of tasks once per block, on threads kept waiting between blocks. start() raises
 * the block number under the mutex and wakes the threads; each sees a number it has not handled,
 * runs its share outside the lock and counts itself out of busy_, which wait() watches. Each
 * start() resets busy_, so wait() has to return before the next one.
 */
#include "tapescan/block_workers.hpp"

#include <algorithm>
#include <pthread.h>
#include <signal.h>
#include <system_error>

namespace tapescan {

BlockWorkers::BlockWorkers(std::vector<std::function<void()>> tasks) : tasks_(std::move(tasks))
{
    // The threads start with every signal blocked, so that an interrupt reaches the caller's thread
    // and ends a read it waits in.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t count = std::min({tasks_.size(), cores, most_threads});
        thread_count_ = count;  // before any thread reads it
        threads_.reserve(count);
        for (std::size_t t = 0; t < count; ++t) threads_.emplace_back([this, t] { work(t); });
    } catch (const std::system_error&) {
        stop();  // the tasks run on the caller's thread instead
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

BlockWorkers::~BlockWorkers()
{
    // A thread checks stopping_ before it looks for a new block, so without this wait a block
    // already begun could be skipped.
    wait();
    stop();
}

void BlockWorkers::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    block_ready_.notify_all();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
}

void BlockWorkers::start()
{
    if (threads_.empty()) {
        for (auto& task : tasks_) task();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        busy_ = threads_.size();
        ++block_;
    }
    block_ready_.notify_all();
}

void BlockWorkers::wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    block_done_.wait(lock, [this] { return busy_ == 0; });
}

void BlockWorkers::work(std::size_t first)
{
    std::uint64_t done = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            block_ready_.wait(lock, [&] { return stopping_ || block_ != done; });
            if (stopping_) return;
            done = block_;
        }
        // With 10 tasks on 8 threads, thread 0 runs tasks 0 and 8, thread 1 runs 1 and 9, and
        // thread 7 runs only 7.
        for (std::size_t task = first; task < tasks_.size(); task += thread_count_) tasks_[task]();
        std::lock_guard<std::mutex> lock(mutex_);
        if (--busy_ == 0) block_done_.notify_one();
    }
}

}  // namespace tapescan
