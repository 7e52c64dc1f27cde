// tapescan's worker threads: every task runs once on every block, however many tasks share a
// thread, and wait() returns only once all of them have.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tapescan/block_workers.hpp"

namespace {

// Runs blocks of tasks that each note, for its own slot, how often it ran; after each wait() every
// slot must hold the number of blocks begun.
void run_blocks(std::size_t task_count)
{
    std::vector<unsigned> runs(task_count, 0);
    std::vector<std::function<void()>> tasks;
    for (std::size_t t = 0; t < task_count; ++t) tasks.push_back([&runs, t] { ++runs[t]; });
    tapescan::BlockWorkers workers(std::move(tasks));
    for (unsigned block = 1; block <= 40; ++block) {
        workers.start();
        workers.wait();
        for (std::size_t t = 0; t < task_count; ++t) ASSERT_EQ(runs[t], block) << "task " << t << " of " << task_count;
    }
}

TEST(BlockWorkers, EveryTaskRunsOncePerBlock)
{
    // Fewer tasks than threads may be started, as many, and several to a thread.
    for (std::size_t count : {std::size_t{1}, std::size_t{3}, tapescan::BlockWorkers::most_threads,
                              tapescan::BlockWorkers::most_threads + 1, std::size_t{16}})
        run_blocks(count);
}

}  // namespace
