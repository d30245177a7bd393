#include "platform/window/threads.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace plat {
namespace {

// One call a worker has asked the UI thread to run.
struct UiCall {
    const std::function<void()>* fn;
    bool done = false;
    std::exception_ptr error;
};

// Calls waiting for the UI thread, and the signal that wakes both a worker
// waiting for its call and the UI thread waiting in Join.
std::mutex g_callMutex;
std::condition_variable g_callChanged;
std::deque<UiCall*> g_pendingCalls;

// Runs every call waiting for the UI thread. Called from the UI thread's
// event loop and from Join; a call may itself run a modal loop that drains
// further calls, which is fine since each is taken off the queue first.
void ServePendingCalls()
{
    for (;;) {
        UiCall* call = nullptr;
        {
            std::lock_guard lock(g_callMutex);
            if (g_pendingCalls.empty())
                return;
            call = g_pendingCalls.front();
            g_pendingCalls.pop_front();
        }
        std::exception_ptr error;
        try {
            (*call->fn)();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(g_callMutex);
            call->error = error;
            call->done = true;
        }
        g_callChanged.notify_all();
    }
}

} // namespace

bool IsUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void RunOnUiThread(const std::function<void()>& fn)
{
    if (IsUiThread()) {
        fn();
        return;
    }
    UiCall call{&fn, false, nullptr};
    {
        std::lock_guard lock(g_callMutex);
        g_pendingCalls.push_back(&call);
    }
    g_callChanged.notify_all();
    // Wake the UI thread's event loop; a UI thread waiting in Join has
    // already been woken by the notification above.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &ServePendingCalls, Qt::QueuedConnection);
    std::unique_lock lock(g_callMutex);
    g_callChanged.wait(lock, [&] { return call.done; });
    if (call.error)
        std::rethrow_exception(call.error);
}

WorkerThread::~WorkerThread()
{
    // A worker that drops its own handle cannot wait for itself.
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    Join();
}

void WorkerThread::Join()
{
    if (!m_thread.joinable())
        return;
    if (IsUiThread()) {
        for (;;) {
            {
                std::unique_lock lock(g_callMutex);
                g_callChanged.wait(lock, [&] { return m_finished || !g_pendingCalls.empty(); });
                if (m_finished && g_pendingCalls.empty())
                    break;
            }
            ServePendingCalls();
        }
    }
    m_thread.join();
}

void WorkerThread::Run(Entry entry, void* param)
{
    try {
        m_exitCode = entry(param);
    } catch (const std::exception& e) {
        m_exitCode = kFailedExitCode;
        m_failed = true;
        m_error = e.what();
    } catch (...) {
        m_exitCode = kFailedExitCode;
        m_failed = true;
        m_error = "unknown exception";
    }
    {
        std::lock_guard lock(g_callMutex);
        m_finished = true;
    }
    g_callChanged.notify_all();
}

std::unique_ptr<WorkerThread> BeginThread(WorkerThread::Entry entry, void* param)
{
    auto worker = std::unique_ptr<WorkerThread>(new WorkerThread);
    WorkerThread* w = worker.get();
    w->m_thread = std::thread([w, entry, param] { w->Run(entry, param); });
    return worker;
}

} // namespace plat
