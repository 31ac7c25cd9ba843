#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qm {

// A fixed set of threads that run batches of tasks: run(count, task) runs task(0) ..
// task(count - 1) on up to `threads` threads at once (the calling thread among them) and
// returns when all have finished. The helper threads start with the first batch of more than
// one task and wait between batches, so a caller with many short batches pays for starting
// them once. Which thread runs which task is unspecified. Should a task throw, the tasks of the
// batch not yet started are skipped and the first exception is rethrown by run.
//
// One caller at a time: run must not be called by two threads at once, nor from a task.
class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned threads() const { return threads_; }
    void run(std::size_t count, const std::function<void(std::size_t)>& task);

private:
    void start_helpers();
    void helper_loop();
    // Takes tasks of the current batch until none is left.
    void work(const std::function<void(std::size_t)>& task, std::size_t count);

    unsigned threads_;
    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable batch_ready_, batch_done_;
    const std::function<void(std::size_t)>* task_ = nullptr;
    std::size_t count_ = 0;
    std::size_t next_ = 0;      // the next task to take, under mutex_
    unsigned long batch_ = 0;   // counts batches, so a helper sees each once
    unsigned helpers_busy_ = 0; // helpers still in the current batch
    bool stopping_ = false;
    std::exception_ptr error_;
};

// Runs task(0) .. task(count - 1) on up to `threads` threads at once with a pool of its own.
void run_in_parallel(std::size_t count, unsigned threads,
                     const std::function<void(std::size_t)>& task);

// Processor cores this process may run on (an affinity mask such as taskset's counts), 0 when
// unknown.
unsigned usable_cores();

// The number of threads worth running at once: the usable cores, at least 1.
unsigned available_cores();

} // namespace qm
