#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>

#include <memory>

class QQuickView;
class QQuickWindow;

namespace parlance {

class RecordingViewModel;

// The small dark pill shown during a dictation, drawn by Qt Quick for its view model. On X11 it
// is a window the window manager does not manage (override-redirect): it never takes the
// keyboard focus from the application being dictated into, has no task-bar entry, shows on
// every desktop and is raised above the other windows when shown. Its buttons act on the view
// model; dragging its background moves it. The buttons reach the completion handler from inside
// the panel's own event handling, so a handler releases the panel with deleteLater, not delete.
// Under the pill, a line shows the words recognised so far; it is part of the window's shape only
// while it shows.
class RecordingPanel final : public QObject {
    Q_OBJECT
public:
    // The pill's size.
    static constexpr QSize size{280, 56};
    // The window's: the pill and the line of words under it.
    static constexpr QSize windowSize{280, 82};

    explicit RecordingPanel(RecordingViewModel& viewModel, QObject* parent = nullptr);
    ~RecordingPanel() override;

    RecordingViewModel& viewModel() const { return viewModel_; }

    // Places the panel's top-left corner, in device pixels of the desktop (as the cursor
    // locator's panel geometry gives it).
    void moveTo(QPoint topLeft);
    // Top-left corner in device pixels.
    QPoint position() const;
    // Shows the panel above the other windows without activating it.
    void show();
    void hide();
    bool isVisible() const;

    // The window; its content items carry object names ("cancelButton", "confirmButton"...).
    QQuickWindow* window() const;

private:
    // The pill, and the line of words when it shows.
    void updateShape();

    RecordingViewModel& viewModel_;
    std::unique_ptr<QQuickView> view_;
};

} // namespace parlance
