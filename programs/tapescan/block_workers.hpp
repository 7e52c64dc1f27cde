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
    // One thread per task, with every signal blocked. Where threads cannot be started, start()
    // runs the tasks itself.
    explicit BlockWorkers(std::vector<std::function<void()>> tasks);
    // Waits for the block in progress, then ends the threads.
    ~BlockWorkers();
    BlockWorkers(const BlockWorkers&) = delete;
    BlockWorkers& operator=(const BlockWorkers&) = delete;

    // Every task begins on the current block; the caller leaves it alone until wait() returns.
    void start();
    // Returns once every task has finished the block begun last (at once when none is running).
    void wait();

private:
    void work(std::size_t task);
    void stop();

    std::vector<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable block_ready_, block_done_;
    std::uint64_t block_ = 0;  // blocks begun so far
    std::size_t busy_ = 0;     // tasks still on the current block
    bool stopping_ = false;
};

}  // namespace tapescan
