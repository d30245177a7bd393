// Serving the window's events until a condition holds, for tests whose
// work ends on the UI thread (a preview handed over, a load let go).
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <chrono>
#include <functional>

// False when `done` still does not hold after a deadline far beyond any
// load's time.
inline bool WaitUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(std::chrono::seconds(120));
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}
