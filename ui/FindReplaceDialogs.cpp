/*
 * Builds the two search dialogs and turns their input into a TSearchRequest. A click runs the
 * callback attached to its button, and Request() gives the input as it stands when called.
 * TReplaceDialog extends the finished find dialog: it adds a second field row and two buttons to
 * the layouts its base has built, then orders the tab chain again. The find and replace buttons
 * stay disabled while the search text is empty.
 */
#include "ui/FindReplaceDialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* AddButton(QVBoxLayout& buttons, const QString& caption, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    buttons.addWidget(button);
    return button;
}

} // namespace

TFindDialog::TFindDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FindDialog"));
    setWindowTitle(QStringLiteral("Suchen"));
    setProperty("HelpKeyword", QStringLiteral("Suchen_und_Ersetzen"));
    setModal(false);
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_fields = new QGridLayout;
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("FindText"));
    m_text->setMinimumWidth(220);
    auto* label = new QLabel(QStringLiteral("Suchen &nach:"), this);
    label->setBuddy(m_text);
    m_fields->addWidget(label, 0, 0);
    m_fields->addWidget(m_text, 0, 1);
    left->addLayout(m_fields);
    m_wholeWord = new QCheckBox(QStringLiteral("Nur &ganzes Wort suchen"), this);
    m_wholeWord->setObjectName(QStringLiteral("WholeWord"));
    left->addWidget(m_wholeWord);
    left->addStretch(1);
    layout->addLayout(left, 1);
    m_buttons = new QVBoxLayout;
    QPushButton* find = AddButton(*m_buttons, QStringLiteral("&Weitersuchen"), QStringLiteral("FindNextButton"), this);
    find->setDefault(true);
    QPushButton* cancel = AddButton(*m_buttons, QStringLiteral("Abbrechen"), QStringLiteral("CancelButton"), this);
    m_buttons->addStretch(1);
    layout->addLayout(m_buttons);
    // The callback is tested on each click, so it may be attached after construction; calling an
    // empty std::function would throw.
    connect(find, &QPushButton::clicked, this, [this] {
        if (OnFind)
            OnFind();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Without a text there is nothing to look for.
    auto enable = [find, this] { find->setEnabled(!m_text->text().isEmpty()); };
    connect(m_text, &QLineEdit::textChanged, this, enable);
    enable();
    OrderTabs();
}

// Builds the chain from the layouts, so a derived dialog picks up its added widgets by calling
// this again. The replace dialog gives two fields, the check box and four buttons: seven widgets
// linked by six pairs. The stretch has no widget and is skipped.
void TFindDialog::OrderTabs()
{
    QList<QWidget*> chain;
    for (int row = 0; row < m_fields->rowCount(); ++row)
        if (QLayoutItem* field = m_fields->itemAtPosition(row, 1))
            chain << field->widget();
    chain << m_wholeWord;
    for (int index = 0; index < m_buttons->count(); ++index)
        if (QWidget* button = m_buttons->itemAt(index)->widget())
            chain << button;
    for (qsizetype index = 1; index < chain.size(); ++index)
        setTabOrder(chain[index - 1], chain[index]);
}

// Not virtual: called through a TFindDialog reference it leaves the replacement text empty, even
// for a replace dialog.
TSearchRequest TFindDialog::Request() const
{
    return {m_text->text(), m_wholeWord->isChecked(), {}};
}

void TFindDialog::Open()
{
    // Clearing a filled field also disables the search buttons through textChanged. The check box
    // keeps its state.
    m_text->clear();
    show();
    raise();
    activateWindow();
    m_text->setFocus();
}

TReplaceDialog::TReplaceDialog(QWidget* parent) : TFindDialog(parent)
{
    setObjectName(QStringLiteral("ReplaceDialog"));
    setWindowTitle(QStringLiteral("Ersetzen"));
    m_replace = new QLineEdit(this);
    m_replace->setObjectName(QStringLiteral("ReplaceText"));
    auto* label = new QLabel(QStringLiteral("Ersetzen &durch:"), this);
    label->setBuddy(m_replace);
    m_fields->addWidget(label, 1, 0);
    m_fields->addWidget(m_replace, 1, 1);
    auto* replace = new QPushButton(QStringLiteral("&Ersetzen"), this);
    replace->setObjectName(QStringLiteral("ReplaceButton"));
    auto* replaceAll = new QPushButton(QStringLiteral("&Alle ersetzen"), this);
    replaceAll->setObjectName(QStringLiteral("ReplaceAllButton"));
    // The base left the order find, cancel, stretch. Inserting at 1 and then at 2 gives find,
    // replace, replace all, cancel.
    m_buttons->insertWidget(1, replace);
    m_buttons->insertWidget(2, replaceAll);
    connect(replace, &QPushButton::clicked, this, [this] {
        if (OnReplace)
            OnReplace();
    });
    connect(replaceAll, &QPushButton::clicked, this, [this] {
        if (OnReplaceAll)
            OnReplaceAll();
    });
    // The base's handler covers the find button alone. The direct call below sets the starting
    // state, as textChanged has not fired yet.
    auto enable = [this, replace, replaceAll] {
        const bool text = !SearchText()->text().isEmpty();
        replace->setEnabled(text);
        replaceAll->setEnabled(text);
    };
    connect(SearchText(), &QLineEdit::textChanged, this, enable);
    enable();
    OrderTabs();
}

TSearchRequest TReplaceDialog::Request() const
{
    TSearchRequest request = TFindDialog::Request();
    request.ReplaceText = m_replace->text();
    return request;
}
