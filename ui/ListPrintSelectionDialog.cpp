/*
 * Fills a list with the entries of the selection and hands the user's pick back to it. Rows are
 * added in the order of Entries(), so a row number is also the index that Choose receives. The
 * buttons and an activated row only set the modal result; Execute reads the list and the check box
 * after the modal loop has ended.
 */
#include "ui/ListPrintSelectionDialog.h"

#include "framework/Qev.UI.Dialogs.h"
#include "ui/core/ListPrintSelection.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TListeDruckAuswahlDlg::TListeDruckAuswahlDlg(TListPrintSelection& selection, QWidget* parent)
    : TQEVForm(parent), m_selection(selection)
{
    setObjectName(QStringLiteral("ListeDruckAuswahlDlg"));
    setWindowTitle(QStringLiteral("Auswahl des Speichervorgangs"));
    setProperty("HelpKeyword", QStringLiteral("Drucken"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    auto* caption = new QLabel(QStringLiteral("Bitte wählen Sie einen Speichervorgang aus:"), body);
    layout->addWidget(caption);
    m_list = new QListWidget(body);
    m_list->setObjectName(QStringLiteral("lsb_listdruck"));
    caption->setBuddy(m_list);
    layout->addWidget(m_list, 1);
    m_onlyFirstPurpose = new QCheckBox(QStringLiteral("Nur ersten Verwendungszweck drucken"), body);
    m_onlyFirstPurpose->setObjectName(QStringLiteral("OnlyFirstPurposeCB"));
    // A file written again has every purpose line; the box is about printing only.
    m_onlyFirstPurpose->setVisible(!selection.ExportRunsOnly());
    layout->addWidget(m_onlyFirstPurpose);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton(QStringLiteral("OK"), body);
    m_ok->setObjectName(QStringLiteral("btn_ok"));
    m_ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), body);
    cancel->setObjectName(QStringLiteral("btn_cancel"));
    cancel->setShortcut(Qt::Key_Escape);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    setCentralWidget(body);
    resize(380, 320);

    for (const TListPrintSelection::Entry& entry : selection.Entries())
        m_list->addItem(entry.Caption);
    // Without entries only cancelling is left; otherwise the first row is preselected, so that the
    // default button has a row to work on at once.
    const bool any = m_list->count() > 0;
    m_ok->setEnabled(any);
    m_onlyFirstPurpose->setEnabled(any);
    if (any)
        m_list->setCurrentRow(0);
    connect(m_ok, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    // Activating a row ends the window just as OK does, so Execute needs no second path for it.
    connect(m_list, &QListWidget::itemActivated, this, [this] { SetModalResult(mrOk); });
}

// The row is tested besides the result because currentRow() is -1 when no row is current, which is
// no index for Choose. In both refusals target stays untouched.
bool TListeDruckAuswahlDlg::Execute(DataSet& target)
{
    if (ShowModal() != mrOk || m_list->currentRow() < 0)
        return false;
    m_selection.Choose(m_list->currentRow(), m_onlyFirstPurpose->isChecked(), target);
    return true;
}
