// One pool of worker threads for a whole job: the job's pictures run on it,
// and the resampler's bands of one large picture are shared out on the same
// threads, so that the work of a job never needs more threads than the
// process may run on.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kit {

class ThreadPool {
public:
    // `threads` workers (at least 1); each runs with kit::CodecThreadScope of
    // `codecShare`, what a codec started on it may use.
    ThreadPool(int threads, int codecShare = 1);
    // Runs every task given so far, then joins the workers.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int Size() const { return int(m_workers.size()); }
    // Queues a task; tasks start in the order given. A task must not throw.
    void Submit(std::function<void()> task);

    // The pool the calling thread is a worker of; null on any other thread.
    static ThreadPool* Current();

private:
    void Work(int codecShare);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_closing = false;
    std::vector<std::thread> m_workers;
};

// Calls body(i) for every i in [0, count), on the calling thread and on idle
// workers of its pool (inline where the caller is no worker of one); returns
// once every call has returned. The caller always works through the calls
// itself as well, so nested use and a pool whose workers are all busy never
// wait for a free thread. The first exception thrown by body is rethrown.
void ParallelFor(int count, const std::function<void(int)>& body);

// Calls make(i) for every i in [0, count) on the calling thread and on idle
// workers of its pool, and use(i) on the calling thread in the order of i,
// each once make(i) has returned. make runs at most `window` calls ahead of
// use: make(i + window) starts only after use(i) has returned, so a caller
// can keep `window` buffers and give call i the one at i % window. use
// returning false ends the run: no further make starts, and those running
// are waited for; the result is then false. Off a pool, or with a window of
// 1, make(i) and use(i) alternate on the caller. The caller makes the call
// it needs next itself when no worker has taken it, so a pool whose workers
// are all busy never waits for a free thread; the first exception thrown by
// make or use is rethrown once no make runs any more.
bool ParallelInOrder(int count, int window, const std::function<void(int)>& make,
                     const std::function<bool(int)>& use);

} // namespace kit
