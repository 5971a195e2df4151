#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <functional>

namespace parlance::testing {

// Runs one of the small text-field programs (Qt or GTK) and talks to it over its standard
// input and output. Waiting keeps this process's event loop running, so it can serve the
// clipboard to the program meanwhile.
class TextFieldsProgram final {
public:
    enum class Toolkit { Qt, Gtk };
    enum class Field { Single, Multi };

    struct Options {
        Toolkit toolkit = Toolkit::Qt;
        QString title;
        bool accessible = true;     // registers on the accessibility bus
        bool helperWindow = false;  // a window kept out of the task bar (GTK only)
    };

    explicit TextFieldsProgram(Options options);
    ~TextFieldsProgram();
    TextFieldsProgram(const TextFieldsProgram&) = delete;
    TextFieldsProgram& operator=(const TextFieldsProgram&) = delete;

    // Starts the program and waits until its window is up; false with a reason when it is not.
    bool start(QString* error);
    qint64 pid() const { return pid_; }
    const Options& options() const { return options_; }

    // Sends one command and waits for its answer (an empty object after a time-out).
    QJsonObject command(const QJsonObject& command);
    void focus(Field field);
    // Sets the field's text and selection, in UTF-16 units; the caret is at `selectionEnd`.
    void setText(Field field, const QString& text, qsizetype selectionStart, qsizetype selectionEnd);
    QJsonObject read() { return command({{"command", "read"}}); }
    QString text(Field field);
    // Ends the program at once, as a crash would.
    void kill();

    static QString fieldName(Field field) { return field == Field::Multi ? "multi" : "single"; }

private:
    Options options_;
    QProcess process_;
    qint64 pid_ = 0;
    QByteArray pending_;
};

// Keeps the event loop running until `condition` holds or `timeoutMs` has passed.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

} // namespace parlance::testing
