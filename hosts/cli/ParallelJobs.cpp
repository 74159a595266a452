/*
 * Hands out job indices through a shared atomic counter while the calling thread waits and ticks.
 * Each worker takes indices until they run out, then counts itself finished under the mutex; the
 * caller joins the workers once that count is complete.
 */
#include "hosts/cli/ParallelJobs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace pelorin::cli {

unsigned default_job_threads() {
    unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

void run_parallel_jobs(std::size_t count, unsigned threads,
                       const std::function<void(std::size_t)>& job,
                       const std::function<void()>& tick) {
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable all_done;
    std::size_t finished_workers = 0;

    // Zero threads count as one, and 3 jobs with 8 threads start 3 workers; with no jobs none
    // start and only the final tick runs.
    std::size_t worker_count = std::min<std::size_t>(std::max(threads, 1u), count);
    std::vector<std::thread> workers;
    workers.reserve(worker_count);
    for (std::size_t w = 0; w < worker_count; ++w) {
        workers.emplace_back([&] {
            for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1))
                job(i);
            std::lock_guard<std::mutex> lock(mutex);
            ++finished_workers;
            all_done.notify_one();
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (finished_workers < worker_count) {
            all_done.wait_for(lock, std::chrono::milliseconds(100));
            // The tick runs unlocked so that a slow one does not keep workers from reporting that
            // they are done.
            lock.unlock();
            if (tick)
                tick();
            lock.lock();
        }
    }
    for (std::thread& worker : workers)
        worker.join();
    if (tick)
        tick();
}

} // namespace pelorin::cli
