#include "ui/QmlWindow.h"

#include "core/DebugLog.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QPalette>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

namespace parlance {

// A view that closes on the keys people use for that, once its content has had them.
class QmlWindowView final : public QQuickView {
public:
    using QQuickView::QQuickView;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        QQuickView::keyPressEvent(event);
        const bool closeKey = event->matches(QKeySequence::Close)
                              || (event->key() == Qt::Key_W && event->modifiers() == Qt::ControlModifier);
        if (closeKey || (!event->isAccepted() && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)) {
            event->accept();
            close();
        }
    }
};

QmlWindow::QmlWindow(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
{
}

QmlWindow::~QmlWindow() = default;

void QmlWindow::create()
{
    view_ = std::make_unique<QmlWindowView>();
    view_->setTitle(options_.title);
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    view_->rootContext()->setContextProperty(QStringLiteral("windowIsDark"), isDarkPalette(QPalette()));
    connect(view_.get(), &QQuickWindow::sceneGraphError, this, [this](QQuickWindow::SceneGraphError, const QString& message) {
        debugLog(options_.title + QStringLiteral(" cannot draw: ") + message);
    });
    connect(view_.get(), &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            emit closed();
    });
    view_->setInitialProperties(options_.initialProperties);
    view_->setSource(options_.source);
    for (const QQmlError& error : view_->errors())
        debugLog(options_.title + QStringLiteral(": ") + error.toString());
    view_->resize(options_.contentSize);
    if (!options_.resizable) {
        view_->setMinimumSize(options_.contentSize);
        view_->setMaximumSize(options_.contentSize);
    }
}

void QmlWindow::show()
{
    const bool first = !view_;
    if (first)
        create();
    view_->show();
    if (first && view_->screen()) {
        const QRect available = view_->screen()->availableGeometry();
        view_->setPosition(available.center() - QPoint(view_->width() / 2, view_->height() / 2));
    }
    view_->raise();
    view_->requestActivate();
}

void QmlWindow::close()
{
    if (view_)
        view_->close();
}

bool QmlWindow::isVisible() const
{
    return view_ && view_->isVisible();
}

QQuickWindow* QmlWindow::window() const
{
    return view_.get();
}

QQuickItem* QmlWindow::rootItem() const
{
    return view_ ? view_->rootObject() : nullptr;
}

QQuickItem* QmlWindow::item(const QString& objectName) const
{
    QQuickItem* root = rootItem();
    if (!root)
        return nullptr;
    if (root->objectName() == objectName)
        return root;
    return root->findChild<QQuickItem*>(objectName);
}

bool isDarkPalette(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

} // namespace parlance
