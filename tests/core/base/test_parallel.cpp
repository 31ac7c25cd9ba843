// The worker pool and run_in_parallel: every task of a batch runs once, batches reuse the
// pool's threads, a task's exception reaches the caller, and one thread means the caller alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/parallel.h"

#ifdef __linux__
#include <sched.h>
#endif

using namespace std::chrono_literals;
using qm::run_in_parallel;
using qm::WorkerPool;

namespace {

// Holds each arriving task until `expected` tasks are inside at once (or a generous time has
// passed, so a fault shows as a failed expectation rather than a hung test).
class Rendezvous {
public:
    explicit Rendezvous(unsigned expected)
        : expected_(expected) {}

    bool arrive_and_wait() {
        std::unique_lock lock(mutex_);
        if (++arrived_ >= expected_)
            all_in_.notify_all();
        return all_in_.wait_for(lock, 60s, [&] { return arrived_ >= expected_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable all_in_;
    unsigned expected_;
    unsigned arrived_ = 0;
};

// Which threads ran tasks, safe to record from any of them.
class ThreadLog {
public:
    void record() {
        const std::lock_guard lock(mutex_);
        ids_.insert(std::this_thread::get_id());
    }
    std::set<std::thread::id> ids() {
        const std::lock_guard lock(mutex_);
        return ids_;
    }

private:
    std::mutex mutex_;
    std::set<std::thread::id> ids_;
};

} // namespace

TEST(WorkerPool, EveryTaskOfEveryBatchRunsExactlyOnce) {
    WorkerPool pool(4);
    // Sizes around the thread count, the empty batch and a single task among them.
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{5},
          std::size_t{1000}, std::size_t{1}, std::size_t{17}}) {
        std::vector<std::atomic<int>> runs(count);
        pool.run(count, [&](std::size_t i) { runs.at(i).fetch_add(1); });
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(runs[i].load(), 1) << "task " << i << " of a batch of " << count;
    }
}

TEST(WorkerPool, TasksRunOnThatManyThreadsAtOnceTheCallerAmongThem) {
    constexpr unsigned kThreads = 4;
    WorkerPool pool(kThreads);
    EXPECT_EQ(pool.threads(), kThreads);
    Rendezvous rendezvous(kThreads);
    ThreadLog log;
    std::atomic<int> met{0};
    pool.run(kThreads, [&](std::size_t) {
        log.record();
        if (rendezvous.arrive_and_wait())
            ++met;
    });
    EXPECT_EQ(met.load(), static_cast<int>(kThreads));
    const auto ids = log.ids();
    EXPECT_EQ(ids.size(), kThreads);
    EXPECT_TRUE(ids.contains(std::this_thread::get_id()));
}

TEST(WorkerPool, LaterBatchesReuseTheSameThreads) {
    constexpr unsigned kThreads = 3;
    WorkerPool pool(kThreads);
    ThreadLog log;
    for (int batch = 0; batch < 200; ++batch)
        pool.run(64, [&](std::size_t) { log.record(); });
    EXPECT_LE(log.ids().size(), kThreads);
}

TEST(WorkerPool, OneThreadRunsTheTasksInOrderOnTheCaller) {
    for (const unsigned threads : {0u, 1u}) {
        WorkerPool pool(threads);
        EXPECT_EQ(pool.threads(), 1u) << threads;
        std::vector<std::size_t> order;
        std::vector<std::thread::id> ran_on;
        pool.run(6, [&](std::size_t i) {
            order.push_back(i);
            ran_on.push_back(std::this_thread::get_id());
        });
        EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(std::count(ran_on.begin(), ran_on.end(), std::this_thread::get_id()), 6);
    }
}

TEST(WorkerPool, AThrowingTaskSkipsTheTasksNotYetStartedAndReachesTheCaller) {
    WorkerPool pool(1);
    std::vector<std::size_t> ran;
    const auto batch = [&](std::size_t i) {
        ran.push_back(i);
        if (i == 3)
            throw std::runtime_error("task 3 failed");
    };
    try {
        pool.run(10, batch);
        FAIL() << "run returned although a task threw";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "task 3 failed");
    }
    EXPECT_EQ(ran, (std::vector<std::size_t>{0, 1, 2, 3}));

    // The failure belongs to its batch: the next one runs whole and returns normally.
    ran.clear();
    EXPECT_NO_THROW(pool.run(3, [&](std::size_t i) { ran.push_back(i); }));
    EXPECT_EQ(ran, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(WorkerPool, AnExceptionOnAHelperThreadIsRethrownByRun) {
    constexpr unsigned kThreads = 3;
    WorkerPool pool(kThreads);
    const auto caller = std::this_thread::get_id();
    Rendezvous rendezvous(kThreads);
    EXPECT_THROW(pool.run(kThreads,
                          [&](std::size_t) {
                              // Each thread takes one task: none returns before all are in.
                              rendezvous.arrive_and_wait();
                              if (std::this_thread::get_id() != caller)
                                  throw std::invalid_argument("from a helper");
                          }),
                 std::invalid_argument);

    std::vector<std::atomic<int>> runs(50);
    EXPECT_NO_THROW(pool.run(runs.size(), [&](std::size_t i) { runs[i].fetch_add(1); }));
    for (const auto& count : runs)
        EXPECT_EQ(count.load(), 1);
}

TEST(RunInParallel, RunsEachTaskOnceWhateverTheThreadCount) {
    // More threads than tasks, none, one, and a few.
    for (const unsigned threads : {0u, 1u, 4u, 64u}) {
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{9}}) {
            std::vector<std::atomic<int>> runs(count);
            run_in_parallel(count, threads, [&](std::size_t i) { runs.at(i).fetch_add(1); });
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(runs[i].load(), 1)
                    << "task " << i << " of " << count << " on " << threads << " threads";
        }
    }
}

TEST(RunInParallel, ATaskExceptionReachesTheCaller) {
    for (const unsigned threads : {1u, 4u}) {
        EXPECT_THROW(run_in_parallel(8, threads,
                                     [](std::size_t i) {
                                         if (i == 5)
                                             throw std::out_of_range("five");
                                     }),
                     std::out_of_range)
            << threads << " threads";
    }
}

#ifdef __linux__
TEST(UsableCores, CountsTheAffinityMaskOfTheCallingThread) {
    // As under `taskset -c N`: a thread allowed on one core is offered one thread's worth.
    std::thread restricted([] {
        cpu_set_t all;
        ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
        int first = 0;
        while (!CPU_ISSET(first, &all))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(qm::usable_cores(), 1u);
        EXPECT_EQ(qm::available_cores(), 1u);
    });
    restricted.join();
    EXPECT_GE(qm::available_cores(), 1u);
}
#endif
