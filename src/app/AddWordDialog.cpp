#include "app/AddWordDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace parlance {

AddWordDialog::AddWordDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    auto* heading = new QLabel(title, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto* text = new QLabel(QStringLiteral("Enter a word or name that Parlance should recognize:"), this);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("e.g., Anthropic, Claude"));
    field_->setMinimumSize(200, 24);

    // Added in this order, not through a button box, which would reorder them by desktop.
    add_ = new QPushButton(QStringLiteral("Add"), this);
    add_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    connect(add_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(add_);
    buttons->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addWidget(field_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    field_->setFocus();
}

std::optional<QString> AddWordDialog::ask()
{
    AddWordDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    // Asked from the tray, where no window of Parlance is in front to open it over.
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.field()->text();
}

} // namespace parlance
