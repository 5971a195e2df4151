#include "ui/RecordingPanel.h"

#include "core/DebugLog.h"
#include "ui/RecordingViewModel.h"

#include <QPainterPath>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegion>

#include <mutex>

namespace parlance {
namespace {

constexpr qreal cornerRadius = 20;

void registerTypes()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        qmlRegisterUncreatableType<RecordingViewModel>("Parlance.Ui", 1, 0, "RecordingViewModel",
                                                       QStringLiteral("Created by the dictation controller"));
    });
}

// The pill's outline as the window's shape, so that its corners are see-through and let clicks
// pass also where no compositor blends the transparent pixels.
QRegion pillShape()
{
    QPainterPath outline;
    outline.addRoundedRect(QRectF(QPointF(0, 0), RecordingPanel::size), cornerRadius, cornerRadius);
    return QRegion(outline.toFillPolygon().toPolygon());
}

} // namespace

RecordingPanel::RecordingPanel(RecordingViewModel& viewModel, QObject* parent)
    : QObject(parent)
    , viewModel_(viewModel)
    , view_(std::make_unique<QQuickView>())
{
    registerTypes();
    // Unmanaged by the window manager (X11BypassWindowManagerHint), and Qt itself never asks for
    // the focus (WindowDoesNotAcceptFocus): clicks and drags leave the focus where it is.
    view_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                    | Qt::X11BypassWindowManagerHint);
    QSurfaceFormat format = view_->format();
    format.setAlphaBufferSize(8);
    view_->setFormat(format);
    view_->setColor(Qt::transparent);
    view_->setResizeMode(QQuickView::SizeViewToRootObject);
    // Without a handler a graphics set-up failure ends the process; the dictation goes on without
    // its panel instead (its triggers still stop and cancel it).
    connect(view_.get(), &QQuickWindow::sceneGraphError, this, [](QQuickWindow::SceneGraphError, const QString& message) {
        debugLog(QStringLiteral("Recording panel cannot draw: ") + message);
    });
    view_->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&viewModel_)}});
    view_->setSource(QUrl(QStringLiteral("qrc:/parlance/ui/RecordingView.qml")));
    for (const QQmlError& error : view_->errors())
        debugLog(QStringLiteral("Recording panel: ") + error.toString());
    view_->resize(windowSize);
    updateShape();
    if (QQuickItem* line = view_->rootObject() ? view_->rootObject()->findChild<QQuickItem*>(QStringLiteral("liveWordsLine")) : nullptr) {
        connect(line, &QQuickItem::visibleChanged, this, &RecordingPanel::updateShape);
        connect(line, &QQuickItem::widthChanged, this, &RecordingPanel::updateShape);
    }
}

void RecordingPanel::updateShape()
{
    QRegion shape = pillShape();
    const QQuickItem* root = view_->rootObject();
    const QQuickItem* line = root ? root->findChild<QQuickItem*>(QStringLiteral("liveWordsLine")) : nullptr;
    if (line && line->isVisible()) {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(line->position(), line->size()), line->height() / 2, line->height() / 2);
        shape += QRegion(outline.toFillPolygon().toPolygon());
    }
    view_->setMask(shape);
}

RecordingPanel::~RecordingPanel() = default;

void RecordingPanel::moveTo(QPoint topLeft)
{
    view_->setPosition((QPointF(topLeft) / view_->devicePixelRatio()).toPoint());
}

QPoint RecordingPanel::position() const
{
    return (QPointF(view_->position()) * view_->devicePixelRatio()).toPoint();
}

void RecordingPanel::show()
{
    view_->show();
    view_->raise();
}

void RecordingPanel::hide()
{
    view_->hide();
}

bool RecordingPanel::isVisible() const
{
    return view_->isVisible();
}

QQuickWindow* RecordingPanel::window() const
{
    return view_.get();
}

} // namespace parlance
