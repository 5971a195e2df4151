#include "platform/linux/ClipboardQt.h"

#include <QClipboard>
#include <QGuiApplication>

namespace parlance {

QString ClipboardQt::text() const
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

void ClipboardQt::setText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

} // namespace parlance
