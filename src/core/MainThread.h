#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace parlance {

// Runs `work` on the thread of `context` (the GUI thread for GUI objects) through the event
// queue, never inline, so callers on any thread hand results over safely. Dropped when
// `context` is destroyed first.
template <typename Work>
void runQueued(QObject* context, Work&& work)
{
    QMetaObject::invokeMethod(context, std::forward<Work>(work), Qt::QueuedConnection);
}

// Runs `work` on the main thread through the event queue.
template <typename Work>
void runOnMainThread(Work&& work)
{
    runQueued(QCoreApplication::instance(), std::forward<Work>(work));
}

// Runs `work` once after `milliseconds` on the thread of `context`; dropped when `context` is
// destroyed first. Call from the thread that owns `context`.
template <typename Work>
void runAfter(int milliseconds, QObject* context, Work&& work)
{
    QTimer::singleShot(milliseconds, context, std::forward<Work>(work));
}

} // namespace parlance
