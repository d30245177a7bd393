// The user-interface thread and workers. Every window lives on the UI
// thread; an operation on a window asked for by a worker runs there while
// the worker waits, as a sent message would.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace plat {

bool IsUiThread();

// Runs fn on the UI thread and returns when it has run. On the UI thread
// itself it runs at once. The UI thread serves such calls from its event
// loop (a modal dialog counts) and while it waits for a worker in
// WorkerThread::Join. An exception thrown by fn reaches the caller.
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
    // The exit code of a worker whose entry ended with an exception.
    static constexpr unsigned kFailedExitCode = 0xFFFFFFFFu;

    ~WorkerThread();              // joins a thread still running
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Waits for the worker to end. On the UI thread it keeps serving the
    // worker's calls to the UI thread (RunOnUiThread, dialogs, message
    // boxes) meanwhile, so a worker waiting for one of those still ends.
    void Join();
    // Valid once joined: the entry's return value, or kFailedExitCode.
    unsigned ExitCode() const { return m_exitCode; }
    // True when the entry ended with an exception; ErrorText says which.
    bool Failed() const { return m_failed; }
    const std::string& ErrorText() const { return m_error; }

private:
    WorkerThread() = default;
    friend std::unique_ptr<WorkerThread> BeginThread(Entry entry, void* param);
    void Run(Entry entry, void* param);

    std::thread m_thread;
    unsigned m_exitCode = 0;
    bool m_failed = false;
    bool m_finished = false;      // guarded by the cross-thread call lock
    std::string m_error;
};

std::unique_ptr<WorkerThread> BeginThread(WorkerThread::Entry entry, void* param);

} // namespace plat
