#include "platform/linux/ClipboardQt.h"

#include "core/MainThread.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QThread>

namespace parlance {

namespace {

bool onGuiThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

QString ClipboardQt::text() const
{
    if (onGuiThread())
        return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    const QMutexLocker lock(&mutex_);
    return lastSet_;
}

void ClipboardQt::setText(const QString& text)
{
    {
        const QMutexLocker lock(&mutex_);
        lastSet_ = text;
    }
    if (onGuiThread())
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    else
        runOnMainThread([text] { QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard); });
}

} // namespace parlance
