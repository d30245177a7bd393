#include "imagekit/ThreadPool.h"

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

} // namespace kit
