#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLineEdit;
class QPushButton;

namespace parlance {

// Asks for one word or name for the custom vocabulary: a heading, a line of text, the entry
// field (focused when the dialog opens) and the buttons "Add" (the default) and "Cancel".
class AddWordDialog final : public QDialog {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("Add Custom Word");

    explicit AddWordDialog(QWidget* parent = nullptr);

    // Shows the dialog modally; the field's text after "Add", none after "Cancel".
    static std::optional<QString> ask();

    QLineEdit* field() const { return field_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QLineEdit* field_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace parlance
