/*
 * Decides which thread is the UI thread, runs functions there on behalf of workers, and starts
 * worker threads whose entry function's return value becomes the exit code.
 */
#include "platform/threads.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace plat {

bool IsUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object yet, every thread counts as the UI thread, so RunOnUiThread then
    // calls fn directly.
    return !app || QThread::currentThread() == app->thread();
}

void RunOnUiThread(const std::function<void()>& fn)
{
    if (IsUiThread()) {
        fn();
        return;
    }
    // A blocking queued call made from the UI thread itself would wait on its own event loop
    // forever, which the check above avoids.
    QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::BlockingQueuedConnection);
}

WorkerThread::~WorkerThread() { Join(); }

void WorkerThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

std::unique_ptr<WorkerThread> BeginThread(WorkerThread::Entry entry, void* param)
{
    auto worker = std::unique_ptr<WorkerThread>(new WorkerThread);
    WorkerThread* w = worker.get();
    // The lambda holds a raw pointer, so the WorkerThread must outlive the thread; the
    // destructor's Join keeps that true.
    w->m_thread = std::thread([w, entry, param] { w->m_exitCode = entry(param); });
    return worker;
}

} // namespace plat
