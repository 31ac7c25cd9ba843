/*
 * Runs numbered tasks on threads that are kept between batches. run publishes the task, the count
 * and the next index under the mutex, raises the batch number and wakes the helpers; the caller
 * then draws indices beside them in work and waits until no helper is busy. Helpers sleep in
 * helper_loop until the batch number changes or the destructor asks them to stop.
 */
#include "base/parallel.h"

#include <algorithm>
#include <system_error>
#include <utility>

#ifdef __linux__
#include <sched.h>
#endif

namespace qm {

WorkerPool::WorkerPool(unsigned threads)
    : threads_(std::max(1u, threads)) {}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex, so a helper that has just tested its wait condition can't miss the
        // wake-up.
        stopping_ = true;
    }
    batch_ready_.notify_all();
    for (std::thread& helper : helpers_)
        helper.join();
}

void WorkerPool::start_helpers() {
    // The constructor keeps threads_ at 1 or more, so this can't wrap below zero; 4 threads mean 3
    // helpers and the caller.
    helpers_.reserve(threads_ - 1);
    try {
        while (helpers_.size() + 1 < threads_)
            helpers_.emplace_back([this] { helper_loop(); });
    } catch (const std::system_error&) {
        // No more threads to be had: the ones started and the caller do all the tasks.
    }
}

void WorkerPool::helper_loop() {
    unsigned long seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        batch_ready_.wait(lock, [&] { return stopping_ || batch_ != seen; });
        if (stopping_)
            return;
        seen = batch_;
        const std::function<void(std::size_t)>& task = *task_;
        const std::size_t count = count_;
        lock.unlock();
        work(task, count);
        lock.lock();
        if (--helpers_busy_ == 0)
            batch_done_.notify_one();
    }
}

void WorkerPool::work(const std::function<void(std::size_t)>& task, std::size_t count) {
    for (;;) {
        std::size_t i;
        {
            const std::lock_guard lock(mutex_);
            if (next_ >= count)
                return;
            i = next_++;
        }
        try {
            task(i);
        } catch (...) {
            const std::lock_guard lock(mutex_);
            if (!error_)
                error_ = std::current_exception();
            next_ = count; // skip the tasks not yet started
        }
    }
}

void WorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
    if (count == 0)
        return;
    if (count > 1 && helpers_.empty() && threads_ > 1)
        start_helpers();
    const bool with_helpers = count > 1 && !helpers_.empty();
    {
        const std::lock_guard lock(mutex_);
        task_ = &task;
        count_ = count;
        next_ = 0;
        error_ = nullptr;
        if (with_helpers) {
            // Counts every helper, even when tasks are fewer: each one wakes for the batch and
            // must check out of it.
            helpers_busy_ = static_cast<unsigned>(helpers_.size());
            ++batch_;
        }
    }
    if (with_helpers)
        batch_ready_.notify_all();
    work(task, count);
    std::unique_lock lock(mutex_);
    // Helpers hold a reference to the caller's task, so returning before they check out would
    // leave it dangling.
    batch_done_.wait(lock, [&] { return helpers_busy_ == 0; });
    task_ = nullptr;
    if (error_)
        std::rethrow_exception(std::exchange(error_, nullptr));
}

void run_in_parallel(std::size_t count, unsigned threads,
                     const std::function<void(std::size_t)>& task) {
    // With 8 threads and 3 tasks the pool gets 3; a count of 0 gives 0, which the constructor
    // raises to 1.
    WorkerPool pool(static_cast<unsigned>(std::min<std::size_t>(std::max(1u, threads), count)));
    pool.run(count, task);
}

unsigned usable_cores() {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::thread::hardware_concurrency();
}

unsigned available_cores() {
    return std::max(1u, usable_cores());
}

} // namespace qm
