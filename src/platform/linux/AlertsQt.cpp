#include "platform/linux/AlertsQt.h"

#include <QMessageBox>
#include <QPushButton>

namespace parlance {

int AlertsQt::show(const Alert& alert)
{
    QMessageBox box;
    switch (alert.style) {
    case Alert::Style::Informational: box.setIcon(QMessageBox::Information); break;
    case Alert::Style::Warning: box.setIcon(QMessageBox::Warning); break;
    case Alert::Style::Critical: box.setIcon(QMessageBox::Critical); break;
    }
    box.setWindowTitle(alert.title);
    box.setText(alert.title);
    box.setInformativeText(alert.text);
    QList<QAbstractButton*> buttons;
    // ActionRole keeps Qt from reordering the buttons by its own platform rules.
    for (const QString& label : alert.buttons)
        buttons.append(box.addButton(label, QMessageBox::ActionRole));
    if (!buttons.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}

} // namespace parlance
