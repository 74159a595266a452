// Runs a batch of independent jobs on several threads: job(i) for every i
// below `count`, on up to `threads` worker threads (never more than there
// are jobs). The calling thread waits, calling `tick` about ten times a
// second (for a progress bar) and once more when all jobs are done. A job
// must not throw; it records its own errors.
#pragma once

#include <cstddef>
#include <functional>

namespace pelorin::cli {

void run_parallel_jobs(std::size_t count, unsigned threads,
                       const std::function<void(std::size_t)>& job,
                       const std::function<void()>& tick);

// Worker threads to use for a batch: the machine's cores (at least one).
unsigned default_job_threads();

} // namespace pelorin::cli
