// Worker threads that each run one task on every block of a recording, while the thread that
// hands the blocks over reads the next one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tapescan {

class BlockWorkers {
public:
    // Threads for the tasks, with every signal blocked: one per task, but no more than the
    // processor has cores nor most_threads, each thread then running every so many tasks in turn.
    // Where threads cannot be started, start() runs the tasks itself.
    explicit BlockWorkers(std::vector<std::function<void()>> tasks);

    // A channel's measuring may hold most of a megabyte while it takes a click apart, and a task
    // takes its channels' clicks apart one at a time; as many tasks at once as this keep a
    // 16-channel recording's scan well within 16 MB.
    static constexpr std::size_t most_threads = 8;
    // Waits for the block in progress, then ends the threads.
    ~BlockWorkers();
    BlockWorkers(const BlockWorkers&) = delete;
    BlockWorkers& operator=(const BlockWorkers&) = delete;

    // Every task begins on the current block; the caller leaves it alone until wait() returns.
    void start();
    // Returns once every task has finished the block begun last (at once when none is running).
    void wait();

private:
    // Runs tasks first, first + threads, first + 2 threads... on every block.
    void work(std::size_t first);
    void stop();

    std::vector<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    std::size_t thread_count_ = 0;  // threads started (or being started)
    std::mutex mutex_;
    std::condition_variable block_ready_, block_done_;
    std::uint64_t block_ = 0;  // blocks begun so far
    std::size_t busy_ = 0;     // tasks still on the current block
    bool stopping_ = false;
};

}  // namespace tapescan
