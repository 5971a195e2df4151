// A window with a single-line and a multi-line text field for the insertion tests. It reads one
// JSON command per line on standard input and answers each with one JSON line:
//   {"command":"focus","field":"single"|"multi"}
//   {"command":"set","field":...,"text":...,"selectionStart":n,"selectionEnd":n}   (UTF-16 units)
//   {"command":"dialog"}  opens a dialog window with a field of its own and focuses that field
//   {"command":"read"}  -> the texts (the dialog's too), the focused field, its selection and caret
//                          rectangle, and how many Escape presses reached the window
//   {"command":"quit"}
#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QKeyEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

void answer(const QJsonObject& reply)
{
    std::fputs(QJsonDocument(reply).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    std::fflush(stdout);
}

QJsonObject rectObject(const QRect& rect)
{
    return {{"x", rect.x()}, {"y", rect.y()}, {"width", rect.width()}, {"height", rect.height()}};
}

class Window final : public QWidget {
public:
    Window()
    {
        auto* layout = new QVBoxLayout(this);
        single_.setObjectName(QStringLiteral("single"));
        multi_.setObjectName(QStringLiteral("multi"));
        // QTextEdit rather than QPlainTextEdit: Qt's accessibility places the characters of a
        // QPlainTextEdit's later paragraphs on its first line.
        multi_.setAcceptRichText(false);
        layout->addWidget(&single_);
        layout->addWidget(&multi_);
        resize(600, 300);
        single_.installEventFilter(this);
        multi_.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            ++escapes_;
        return QWidget::eventFilter(watched, event);
    }

    void handle(const QByteArray& line)
    {
        const QJsonObject command = QJsonDocument::fromJson(line).object();
        const QString name = command.value("command").toString();
        const bool multi = command.value("field").toString() == QLatin1String("multi");
        if (name == QLatin1String("focus")) {
            activateWindow();
            (multi ? static_cast<QWidget*>(&multi_) : &single_)->setFocus(Qt::OtherFocusReason);
            answer({{"ok", true}});
        } else if (name == QLatin1String("set")) {
            const QString text = command.value("text").toString();
            const int start = command.value("selectionStart").toInt(int(text.size()));
            const int end = command.value("selectionEnd").toInt(start);
            if (multi) {
                multi_.setPlainText(text);
                QTextCursor cursor = multi_.textCursor();
                cursor.setPosition(start);
                cursor.setPosition(end, QTextCursor::KeepAnchor);
                multi_.setTextCursor(cursor);
            } else {
                single_.setText(text);
                single_.setSelection(start, end - start);
                if (end == start)
                    single_.setCursorPosition(start);
            }
            answer({{"ok", true}});
        } else if (name == QLatin1String("dialog")) {
            if (!dialog_) {
                dialog_ = new QDialog(this);
                dialog_->setWindowTitle(windowTitle() + QStringLiteral(" dialog"));
                auto* layout = new QVBoxLayout(dialog_);
                dialogField_ = new QLineEdit(dialog_);
                layout->addWidget(dialogField_);
                dialog_->resize(300, 80);
            }
            dialog_->show();
            dialog_->activateWindow();
            dialogField_->setFocus(Qt::OtherFocusReason);
            answer({{"ok", true}});
        } else if (name == QLatin1String("read")) {
            answer(state());
        } else if (name == QLatin1String("quit")) {
            answer({{"ok", true}});
            QCoreApplication::quit();
        } else {
            answer({{"error", QStringLiteral("unknown command")}});
        }
    }

private:
    QJsonObject state() const
    {
        QJsonObject reply{{"single", single_.text()},
                          {"multi", multi_.toPlainText()},
                          {"dialog", dialogField_ ? dialogField_->text() : QString()}};
        QRect caret;
        int selectionStart = 0;
        int selectionEnd = 0;
        if (multi_.hasFocus()) {
            reply.insert("focus", "multi");
            const QTextCursor cursor = multi_.textCursor();
            selectionStart = cursor.selectionStart();
            selectionEnd = cursor.selectionEnd();
            const QRect local = multi_.cursorRect();
            caret = QRect(multi_.viewport()->mapToGlobal(local.topLeft()), local.size());
        } else if (single_.hasFocus()) {
            reply.insert("focus", "single");
            selectionStart = single_.hasSelectedText() ? single_.selectionStart() : single_.cursorPosition();
            selectionEnd = single_.hasSelectedText() ? single_.selectionEnd() : single_.cursorPosition();
            // QLineEdit keeps its cursor rectangle to itself; the input method query tells it.
            const QRect local = single_.inputMethodQuery(Qt::ImCursorRectangle).toRect();
            caret = QRect(single_.mapToGlobal(local.topLeft()), local.size());
        }
        const qreal ratio = devicePixelRatioF();
        reply.insert("selectionStart", selectionStart);
        reply.insert("selectionEnd", selectionEnd);
        reply.insert("caret", rectObject(QRect(caret.topLeft() * ratio, caret.size() * ratio)));
        reply.insert("active", isActiveWindow());
        reply.insert("escapes", escapes_);
        return reply;
    }

    QLineEdit single_;
    QTextEdit multi_;
    int escapes_ = 0;
    QDialog* dialog_ = nullptr;
    QLineEdit* dialogField_ = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QCommandLineParser options;
    options.addOption({QStringLiteral("title"), QStringLiteral("Window title."), QStringLiteral("title")});
    options.process(application);

    Window window;
    window.setWindowTitle(options.value(QStringLiteral("title")));
    window.show();

    // Standard input is read on a thread of its own; each line is handled on the GUI thread.
    QThread* reader = QThread::create([&window] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const QByteArray bytes = QByteArray::fromStdString(line);
            QMetaObject::invokeMethod(&window, [&window, bytes] { window.handle(bytes); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    reader->start();
    QMetaObject::invokeMethod(&window, [] { answer({{"ready", true}, {"pid", QCoreApplication::applicationPid()}}); },
                              Qt::QueuedConnection);
    const int status = application.exec();
    // The reader may still wait for input; the process ends without waiting for it.
    std::fflush(stdout);
    std::_Exit(status);
}
