/*
 * Tests the worker threads made by BeginThread. A worker whose entry throws ends alone, with a
 * failed state, kFailedExitCode and the exception's text. A worker blocked on a call, message box
 * or modal dialog sent to the UI thread still finishes while the UI thread waits in Join or in the
 * worker's destructor. A Watchdog guards each waiting case, and the fixture clears both hooks
 * after every test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/window/seams.h"
#include "platform/window/threads.h"
#include "platform/window/wnd.h"
#include "res/resource.h"

using namespace plat;

namespace {

// Ends the test process with a message if the guarded scope has not finished
// in time, so a deadlock shows as a failure rather than a stuck run.
class Watchdog {
public:
    explicit Watchdog(const char* what, std::chrono::seconds limit = std::chrono::seconds(60))
        : m_thread([this, what, limit] {
              std::unique_lock lock(m_mutex);
              // With a predicate, wait_for returns false only when the limit passes with m_done
              // still false. A notify that came before the wait, or a spurious wakeup, is covered
              // by the predicate.
              if (!m_cv.wait_for(lock, limit, [this] { return m_done; })) {
                  std::fprintf(stderr, "deadlock: %s did not finish\n", what);
                  // _Exit ends the process at once without running destructors, which could
                  // themselves block on the stuck threads.
                  std::_Exit(3);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            // Set under the mutex so the watcher cannot test the predicate between this store and
            // the notify and then miss the wakeup.
            m_done = true;
        }
        m_cv.notify_all();
        // Joined before the members go, since the thread's lambda reads them through this.
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    // Declared last so the mutex, condition variable and flag exist before the thread starts using
    // them.
    std::thread m_thread;
};

class Threads : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetModalHook({});
        SetMessageBoxHook({});
    }
};

TEST_F(Threads, AnEntryThatThrowsEndsOnlyItsWorkerWithAnErrorResult)
{
    struct Case {
        unsigned (*entry)(void*);
        const char* error;
    } cases[] = {
        {[](void*) -> unsigned { throw std::runtime_error("out of paper"); }, "out of paper"},
        {[](void*) -> unsigned { throw 42; }, "unknown exception"},
    };
    // An int carries no message, so its error text is the fixed fallback.
    for (const Case& c : cases) {
        auto worker = BeginThread(c.entry, nullptr);
        worker->Join();
        EXPECT_TRUE(worker->Failed());
        EXPECT_EQ(worker->ExitCode(), WorkerThread::kFailedExitCode);
        EXPECT_EQ(worker->ErrorText(), c.error);
    }
    auto fine = BeginThread([](void*) -> unsigned { return 5; }, nullptr);
    fine->Join();
    EXPECT_FALSE(fine->Failed());
    EXPECT_EQ(fine->ExitCode(), 5u);
}

// Each worker asks the UI thread for something and waits for it, while the
// UI thread, running no event loop, joins or destroys the worker at once.
TEST_F(Threads, WaitingForAWorkerKeepsServingItsCallsToTheUiThread)
{
    SetMessageBoxHook([](const MessageBoxRequest&) { return IDYES; });
    // IDOK + 7 is no button's answer, so seeing it as the exit code shows that the hook ended this
    // very dialog.
    SetModalHook([](CDialog& d) { d.EndDialog(IDOK + 7); });
    struct Case {
        const char* name;
        unsigned (*entry)(void*);
        unsigned exitCode;
    } cases[] = {
        {"a call", [](void*) -> unsigned { return CallOnUiThread([] { return IsUiThread() ? 11u : 0u; }); }, 11},
        {"a message box", [](void*) -> unsigned { return unsigned(MessageBox("Overwrite?", MB_YESNO)); }, IDYES},
        {"a modal dialog",
         [](void*) -> unsigned {
             CDialog dlg(IDD_ABOUTBOX);
             return unsigned(dlg.DoModal());
         },
         IDOK + 7},
    };
    for (const Case& c : cases) {
        // The true pass checks that destroying the handle serves the worker's pending request as
        // Join does.
        for (bool destroy : {false, true}) {
            Watchdog guard(c.name);
            auto worker = BeginThread(c.entry, nullptr);
            if (destroy) {
                worker.reset();   // the destructor joins
                continue;
            }
            worker->Join();
            EXPECT_EQ(worker->ExitCode(), c.exitCode) << c.name;
        }
    }
}

TEST_F(Threads, AnExceptionInACallReachesTheWorkerThatAskedForIt)
{
    Watchdog guard("a throwing call");
    auto worker = BeginThread(
        [](void*) -> unsigned {
            try {
                RunOnUiThread([] { throw std::runtime_error("no window"); });
            } catch (const std::runtime_error& e) {
                // 1 means the same runtime_error crossed back to the worker, 2 means another
                // message arrived, and 3 means nothing was thrown.
                return std::string(e.what()) == "no window" ? 1 : 2;
            }
            return 3;
        },
        nullptr);
    worker->Join();
    EXPECT_EQ(worker->ExitCode(), 1u);
}

} // namespace
