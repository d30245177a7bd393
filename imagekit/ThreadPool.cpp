#include "imagekit/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

#include "imagekit/CodecThreads.h"

namespace kit {

namespace {
thread_local ThreadPool* t_pool = nullptr;
} // namespace

ThreadPool::ThreadPool(int threads, int codecShare)
{
    if (threads < 1)
        threads = 1;
    m_workers.reserve(std::size_t(threads));
    try {
        for (int i = 0; i < threads; ++i)
            m_workers.emplace_back([this, codecShare] { Work(codecShare); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for still run every task; none at all
        // cannot, and the error goes to the caller.
        if (m_workers.empty())
            throw;
    }
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_workers)
        t.join();
}

void ThreadPool::Submit(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

ThreadPool* ThreadPool::Current() { return t_pool; }

void ThreadPool::Work(int codecShare)
{
    t_pool = this;
    CodecThreadScope share(codecShare);
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_closing || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

namespace {

// The calls of one ParallelFor, shared with helpers that may start after
// it has returned (they then find nothing left to claim).
struct ForState {
    std::atomic<int> next{0};
    int count = 0;
    std::function<void(int)> body;
    std::mutex mutex;
    std::condition_variable done;
    int finished = 0;
    std::exception_ptr error;

    // Claims and runs calls until none are left.
    void Drain()
    {
        int ran = 0;
        for (int i; (i = next.fetch_add(1)) < count; ++ran) {
            try {
                body(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!error)
                    error = std::current_exception();
            }
        }
        if (ran == 0)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        finished += ran;
        if (finished == count)
            done.notify_all();
    }
};

} // namespace

void ParallelFor(int count, const std::function<void(int)>& body)
{
    if (count <= 0)
        return;
    ThreadPool* pool = ThreadPool::Current();
    if (!pool || count == 1 || pool->Size() == 1) {
        for (int i = 0; i < count; ++i)
            body(i);
        return;
    }
    auto state = std::make_shared<ForState>();
    state->count = count;
    state->body = body;
    const int helpers = std::min(count, pool->Size()) - 1;
    for (int h = 0; h < helpers; ++h)
        pool->Submit([state] { state->Drain(); });
    state->Drain();
    std::unique_lock<std::mutex> lock(state->mutex);
    state->done.wait(lock, [&] { return state->finished == state->count; });
    if (state->error)
        std::rethrow_exception(state->error);
}

namespace {

// The calls of one ParallelInOrder. Helpers hold it shared and may start
// after the run has ended; they then find it closed and leave without
// touching `make`, which lives on the caller's stack.
struct InOrderState {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    int window = 1;
    std::function<void(int)> make;
    int next = 0;              // the next call of make to hand out
    int used = 0;              // calls of use made
    std::vector<int> made;     // per slot (i % window): the last i made there, or -1
    int helpers = 0;           // helpers queued or working
    int making = 0;            // calls of make running on helpers
    bool closed = false;
    std::exception_ptr error;

    // The next call that may start now, or -1; under the lock.
    int Claim()
    {
        if (closed || next >= count || next >= used + window)
            return -1;
        return next++;
    }

    // Makes call i with the lock held on entry and on return.
    void MakeLocked(std::unique_lock<std::mutex>& lock, int i)
    {
        lock.unlock();
        std::exception_ptr failed;
        try {
            make(i);
        } catch (...) {
            failed = std::current_exception();
        }
        lock.lock();
        if (failed && !error) {
            error = failed;
            closed = true;
        }
        made[std::size_t(i % window)] = i;
        changed.notify_all();
    }

    // A helper's work: calls until none may start.
    void Help()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (int i; (i = Claim()) >= 0;) {
            ++making;
            MakeLocked(lock, i);
            --making;
        }
        --helpers;
        changed.notify_all();
    }
};

} // namespace

bool ParallelInOrder(int count, int window, const std::function<void(int)>& make,
                     const std::function<bool(int)>& use)
{
    ThreadPool* pool = ThreadPool::Current();
    if (!pool || window <= 1 || pool->Size() == 1 || count <= 1) {
        for (int i = 0; i < count; ++i) {
            make(i);
            if (!use(i))
                return false;
        }
        return true;
    }
    auto state = std::make_shared<InOrderState>();
    state->count = count;
    state->window = window;
    state->make = make;
    state->made.assign(std::size_t(window), -1);
    const int maxHelpers = std::min(window, pool->Size()) - 1;
    // A helper for each call that may start, up to the share: a helper
    // leaves when the window is full, and one busy with a call may not be
    // free for the next for a while, so the helpers at work are not counted
    // against the calls waiting.
    const auto addHelpers = [&](std::unique_lock<std::mutex>&) {
        const int open = std::min(count, state->used + window) - state->next;
        int add = std::min(maxHelpers - state->helpers, open);
        for (; add > 0; --add) {
            ++state->helpers;
            pool->Submit([state] { state->Help(); });
        }
    };

    bool ok = true;
    std::exception_ptr useError;
    std::unique_lock<std::mutex> lock(state->mutex);
    addHelpers(lock);
    for (int i = 0; i < count && ok; ++i) {
        // The caller makes only the call it needs next, when no helper has
        // taken it: one taken is being made and will be done, so the caller
        // never waits on a helper that has not started, and hands on each
        // call as soon as it is made.
        while (state->made[std::size_t(i % window)] != i && !state->error) {
            if (state->next == i && state->Claim() == i)
                state->MakeLocked(lock, i);
            else
                state->changed.wait(lock);
        }
        if (state->error)
            break;
        lock.unlock();
        try {
            ok = use(i);
        } catch (...) {
            useError = std::current_exception();
        }
        lock.lock();
        if (useError)
            break;
        state->used = i + 1;
        if (ok)
            addHelpers(lock);
    }
    state->closed = true;
    state->changed.wait(lock, [&] { return state->making == 0; });
    if (useError)
        std::rethrow_exception(useError);
    if (state->error)
        std::rethrow_exception(state->error);
    return ok;
}

} // namespace kit
