#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class QQuickItem;
class QQuickWindow;

namespace parlance {

class QmlWindowView;

// An ordinary top-level window whose content is one QML file: the setup, settings and main
// windows. Its content is created on the first `show` and kept for the run; closing only hides
// it. Escape (when nothing inside took it, such as an open sheet) and Ctrl+W close it.
class QmlWindow final : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QSize contentSize;
        bool resizable = false;
        QUrl source;
        // Handed to the root item before it completes (its view model, mostly).
        QVariantMap initialProperties;
    };

    explicit QmlWindow(Options options, QObject* parent = nullptr);
    ~QmlWindow() override;

    // Shows the window in front of the others and asks the window manager for the focus.
    void show();
    void close();
    bool isVisible() const;

    // Null until the first `show`.
    QQuickWindow* window() const;
    QQuickItem* rootItem() const;
    // The content's item of that object name, or null.
    QQuickItem* item(const QString& objectName) const;

signals:
    void closed();

private:
    void create();

    Options options_;
    std::unique_ptr<QmlWindowView> view_;
};

// Whether a palette is a dark one (light text on a dark window), so that QML content can follow
// the desktop's colour scheme on Qt versions without a colour-scheme hint.
bool isDarkPalette(const class QPalette& palette);

} // namespace parlance
