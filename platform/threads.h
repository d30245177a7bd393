// The user-interface thread and workers. Every window lives on the UI
// thread; an operation on a window asked for by a worker runs there while
// the worker waits, as a sent message would.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace plat {

bool IsUiThread();

// Runs fn on the UI thread and returns when it has run. On the UI thread
// itself it runs at once. The UI thread must be running an event loop (a
// modal dialog counts) for a worker's call to complete.
void RunOnUiThread(const std::function<void()>& fn);

template <class F>
auto CallOnUiThread(F&& fn) -> decltype(fn())
{
    using R = decltype(fn());
    if constexpr (std::is_void_v<R>) {
        RunOnUiThread(std::function<void()>(std::forward<F>(fn)));
    } else {
        R result{};
        RunOnUiThread([&] { result = fn(); });
        return result;
    }
}

// A worker thread started with an entry function and one parameter.
class WorkerThread {
public:
    using Entry = unsigned (*)(void* param);
    ~WorkerThread();              // joins a thread still running
    void Join();
    bool Joinable() const { return m_thread.joinable(); }
    unsigned ExitCode() const { return m_exitCode; }

private:
    friend std::unique_ptr<WorkerThread> BeginThread(Entry entry, void* param);
    std::thread m_thread;
    unsigned m_exitCode = 0;
};

std::unique_ptr<WorkerThread> BeginThread(WorkerThread::Entry entry, void* param);

} // namespace plat
