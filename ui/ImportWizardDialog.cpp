/*
 * Shows the state of a TQevDataSetImportForm as a dialog and writes the user's input back into it.
 * Build creates the fixed controls once; ShowModal then binds a form for one run, creates the
 * controls for its import fields and runs the dialog. Input travels one way, from a control into a
 * member of the form and on to the form's handler; display travels the other way, when the form's
 * Changed signal makes Refresh redraw everything. The form is bound only while ShowModal runs, and
 * the signal handlers use it without a check.
 */
#include "ui/ImportWizardDialog.h"

#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.UI.SpinEdit.h"
#include "framework/Qev.UI.Form.h"
#include "framework/shell/QevControls.h"
#include "ui/DataSourceDialog.h"
#include "ui/HelpCommands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kConstantHint =
    QStringLiteral("Hier können Sie einen Wert angeben, der für alle importierten Buchungen konstant sein soll");
// Height of the column choices and constant edits; BuildColumns and the fixed height of the scroll
// area both calculate with it.
constexpr int kRowHeight = 21;
constexpr int kBalloonWidth = 220;

}

TImportWizardDialog::TImportWizardDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Import-Assistent"));
    setProperty("HelpKeyword", QStringLiteral("Datenimport"));
    Build();
}

// Can be called again with the same or another form, as everything bound to a form is made or
// connected here and the connection is released at the end. Returns mrOk when the dialog was
// accepted, otherwise mrCancel.
int TImportWizardDialog::ShowModal(TQevDataSetImportForm& form)
{
    m_form = &form;
    setProperty("HelpContext", form.HelpContext);
    // Needs m_form, since it reads the import fields from it, and must come before Refresh, which
    // fills the controls made here.
    BuildColumns();
    connect(&form, &TQevDataSetImportForm::Changed, this, &TImportWizardDialog::Refresh);
    form.FormShow();
    // Draws the state once in any case, whether or not FormShow reported a change.
    Refresh();
    const int result = exec() == QDialog::Accepted ? mrOk : mrCancel;
    form.FormClose(result);
    // Without this, a second run with the same form would call Refresh twice for each change.
    disconnect(&form, nullptr, this, nullptr);
    m_form = nullptr;
    return result;
}

void TImportWizardDialog::Build()
{
    auto* layout = new QVBoxLayout(this);

    auto* sourceBox = new QGroupBox(QStringLiteral(" Datenquelle auswählen "), this);
    auto* sourceLayout = new QGridLayout(sourceBox);
    m_fileMode = new QRadioButton(QStringLiteral("Import aus Datei "), sourceBox);
    m_path = new TQevPathEdit(sourceBox);
    m_path->setObjectName(QStringLiteral("edt_filepath"));
    m_path->Edit()->setObjectName(QStringLiteral("edt_filepath"));
    m_path->SetDialogTitle(QStringLiteral("Datei wählen"));
    m_open = new QPushButton(QStringLiteral("Öffnen"), sourceBox);
    m_open->setToolTip(QStringLiteral("Öffne ausgewählte Datei"));
    m_dbMode = new QRadioButton(QStringLiteral("Import aus beliebiger Datenbank"), sourceBox);
    m_dbMode->setObjectName(QStringLiteral("rdb_importdb"));
    m_source = new QPushButton(QStringLiteral("Quelle auswählen..."), sourceBox);
    m_source->setObjectName(QStringLiteral("btn_importdb"));
    sourceLayout->addWidget(m_fileMode, 0, 0);
    sourceLayout->addWidget(m_path, 0, 1);
    sourceLayout->addWidget(m_open, 0, 2);
    sourceLayout->addWidget(m_dbMode, 1, 0);
    sourceLayout->addWidget(m_source, 1, 1, Qt::AlignLeft);
    sourceLayout->setColumnStretch(1, 1);

    auto* optionsBox = new QGroupBox(QStringLiteral(" Optionen "), this);
    auto* options = new QGridLayout(optionsBox);
    m_ignoreLines = new TQEVSpinEdit(optionsBox);
    m_ignoreLines->setObjectName(QStringLiteral("spn_ignorelines"));
    m_ignoreLines->SetMaxValue(9999);
    // Unticked: all lines are imported.
    m_linesCount = new TQEVSpinEdit(optionsBox);
    m_linesCount->setObjectName(QStringLiteral("spn_importlines"));
    m_linesCount->SetMaxValue(999999);
    m_linesCount->SetShowCheckBox(true);
    m_decimal = new QComboBox(optionsBox);
    // The position of an item is what goes into DecimalSeparatorIndex, so the items come from the
    // form's own list; the delimiters below work alike.
    m_decimal->addItems(TQevDataSetImportForm::kDecimalSeparatorItems);
    m_delimiter = new QComboBox(optionsBox);
    m_delimiter->addItems(TQevDataSetImportForm::kDelimiterItems);
    m_table = new QComboBox(optionsBox);
    m_table->setObjectName(QStringLiteral("cmb_table"));
    m_table->setMinimumWidth(160);
    m_extra = new QCheckBox(optionsBox);
    options->addWidget(m_ignoreLines, 0, 0);
    options->addWidget(new QLabel(QStringLiteral("Zeilen am Anfang der Datei ignorieren"), optionsBox), 0, 1);
    options->addWidget(m_linesCount, 1, 0);
    options->addWidget(new QLabel(QStringLiteral("Zeilen importieren"), optionsBox), 1, 1);
    options->addWidget(new QLabel(QStringLiteral("Dezimalseparator:"), optionsBox), 0, 2);
    options->addWidget(m_decimal, 0, 3);
    options->addWidget(new QLabel(QStringLiteral("Trennzeichen:"), optionsBox), 1, 2);
    options->addWidget(m_delimiter, 1, 3);
    options->addWidget(new QLabel(QStringLiteral("Tabelle:"), optionsBox), 0, 4);
    options->addWidget(m_table, 0, 5);
    options->addWidget(m_extra, 1, 4, 1, 2);

    auto* kindBox = new QGroupBox(QStringLiteral(" Buchungen sind "), this);
    auto* kindLayout = new QHBoxLayout(kindBox);
    const QString templateCaptions[] = {QStringLiteral("&Buchungen"), QStringLiteral("Buchungen &und Vorlagen"),
                                        QStringLiteral("&Vorlagen")};
    // The index is the form's TemplateType: 0 bookings, 1 both, 2 templates. Sharing one parent
    // makes the three buttons exclude each other.
    for (int i = 0; i < 3; ++i) {
        m_templateTypes[i] = new QRadioButton(templateCaptions[i], kindBox);
        kindLayout->addWidget(m_templateTypes[i]);
    }
    m_kind = new QComboBox(kindBox);
    // The order must match TTransactionType, because the chosen index is cast to it: the second
    // entry, index 1, becomes TTransactionType(1).
    m_kind->addItems({QStringLiteral("Überweisungsaufträge"), QStringLiteral("Lastschriftaufträge"),
                      QStringLiteral("Lohn-/Gehaltszahlungen"), QStringLiteral("Vermögenswirksame Leistungen")});
    m_multiMandate = new QCheckBox(QStringLiteral("Wiederkehrende Lastschriften (SEPA Mehrfachmandat)"), kindBox);
    m_multiMandate->setObjectName(QStringLiteral("cb_multimandate"));
    kindLayout->addSpacing(20);
    kindLayout->addWidget(m_kind);
    kindLayout->addWidget(m_multiMandate);
    kindLayout->addStretch();

    auto* columnsBox = new QGroupBox(QStringLiteral(" Spalten "), this);
    auto* columnsLayout = new QVBoxLayout(columnsBox);
    m_scroll = new QScrollArea(columnsBox);
    // Tab goes to the columns themselves; the area follows the one in focus.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Comes to 73 plus the horizontal scroll bar. The inner widget is 42 + 21 + 4 = 67 high, which
    // leaves 6 for the frame; with the vertical bar switched off, anything higher would be cut off
    // without a way to reach it.
    m_scroll->setFixedHeight(2 + 42 + kRowHeight + 8 + m_scroll->horizontalScrollBar()->sizeHint().height());
    columnsLayout->addWidget(m_scroll);
    auto* instruction = new QLabel(QStringLiteral("Bitte wählen Sie in jedem Auswahlfeld eine Spalte aus oder geben Sie "
                                                  "darunter einen konstanten Wert an."),
                                   columnsBox);
    instruction->setWordWrap(true);
    columnsLayout->addWidget(instruction);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    ok->setObjectName(QStringLiteral("btn_ok"));
    buttons->addButton(QStringLiteral("&Abbrechen"), QDialogButtonBox::RejectRole);
    ConnectHelpButton(*buttons->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole), *this);

    layout->addWidget(sourceBox);
    layout->addWidget(optionsBox);
    layout->addWidget(kindBox);
    layout->addWidget(columnsBox);
    layout->addWidget(buttons);
    // Taken after all boxes are in the layout, so that the size hint covers them.
    resize(860, sizeHint().height());

    // Goes to Accept, not directly to QDialog::accept, so the form can refuse and keep the dialog
    // open.
    connect(buttons, &QDialogButtonBox::accepted, this, &TImportWizardDialog::Accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // clicked comes from the user and not from setChecked, so drawing the mode in Refresh does not
    // switch it again.
    connect(m_fileMode, &QRadioButton::clicked, this, [this] { m_form->rdb_importdateiClick(); });
    connect(m_dbMode, &QRadioButton::clicked, this, [this] { m_form->rdb_importdbClick(); });
    // The filter is set on entering the edit (or on "..." before that).
    const auto setFilter = [this](QObject*) {
        // The form is asked only while no filter is set; once there is one, it stays for the life
        // of the dialog.
        if (m_path->FileFilter().isEmpty())
            m_path->SetFileFilter(m_form->edt_filepathEnter());
    };
    m_path->OnEnter = setFilter;
    m_path->OnClick = setFilter;
    // Fires on Enter as well as on loss of focus; TakePath ignores the call when the path is
    // unchanged.
    connect(m_path->Edit(), &QLineEdit::editingFinished, this, &TImportWizardDialog::TakePath);
    // Runs after the path edit's own dialog: a chosen file is taken at once.
    connect(m_path->Button(), &QToolButton::clicked, this, &TImportWizardDialog::TakePath);
    // A typed path is read only when it is taken; until then "Öffnen" follows whether it names a file.
    connect(m_path->Edit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { m_open->setEnabled(m_form->FileMode && QFileInfo(text.trimmed()).isFile()); });
    // The path is taken first, so that the form opens what the edit shows now and not the path it
    // read before.
    connect(m_open, &QPushButton::clicked, this, [this] {
        TakePath();
        m_form->btn_openClick();
    });
    connect(m_source, &QPushButton::clicked, this, &TImportWizardDialog::ChooseSource);
    connect(m_ignoreLines, &TQEVSpinEdit::Changed, this, [this] { m_form->IgnoreLines = m_ignoreLines->Value(); });
    connect(m_linesCount, &TQEVSpinEdit::CheckBoxClick, this, [this] { m_form->SetCountLines(m_linesCount->Checked()); });
    connect(m_linesCount, &TQEVSpinEdit::Changed, this, [this] { m_form->SetImportLinesCount(m_linesCount->Value()); });
    // activated reports choices by the user only. The index is stored before the handler is
    // called, so that the handler finds the new value; delimiter, table and kind follow the same
    // order.
    connect(m_decimal, &QComboBox::activated, this, [this](int index) {
        m_form->DecimalSeparatorIndex = index;
        m_form->cmb_DecSepChange();
    });
    connect(m_delimiter, &QComboBox::activated, this, [this](int index) {
        m_form->DelimiterIndex = index;
        m_form->cmb_delimiterChange();
    });
    connect(m_table, &QComboBox::activated, this, [this](int index) {
        m_form->TableIndex = index;
        m_form->cmb_tableChange();
    });
    // toggled also fires on changes made by code; Refresh blocks signals while it sets the tick.
    connect(m_extra, &QCheckBox::toggled, this, [this](bool value) { m_form->Checked2 = value; });
    connect(m_templateTypes[0], &QRadioButton::clicked, this, [this] { m_form->RBTT1Click(); });
    connect(m_templateTypes[1], &QRadioButton::clicked, this, [this] { m_form->RBTT2Click(); });
    connect(m_templateTypes[2], &QRadioButton::clicked, this, [this] { m_form->RBTT3Click(); });
    connect(m_kind, &QComboBox::activated, this, [this](int index) {
        m_form->Kind = TTransactionType(index);
        m_form->lab_h1_cbChange();
    });
    connect(m_multiMandate, &QCheckBox::toggled, this, [this](bool value) { m_form->MultiMandateChecked = value; });
    // Lets eventFilter notice the mouse entering the check box.
    m_multiMandate->installEventFilter(this);
}

// Only adds the balloon hint; the event still goes on to the base class, so the check box handles
// it as usual.
bool TImportWizardDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_multiMandate && event->type() == QEvent::Enter)
        ShowBalloonHint(m_multiMandate, QStringLiteral("Hinweis"),
                        QStringLiteral("Wenn diese Option aktiviert ist, werden Mehrfachmandate verwendet. Andernfalls "
                                       "werden Einfachmandate erzeugt (nicht empfohlen)."),
                        kBalloonWidth, 0);
    return QDialog::eventFilter(watched, event);
}

// Makes a label, a column choice and a constant edit for each import field, one above the other,
// on a fresh inner widget. Hidden fields get their controls too, so that position i in the three
// vectors stays the field index used in the form's Selections and Constants.
void TImportWizardDialog::BuildColumns()
{
    auto* inner = new QWidget;
    // The old pointers are dropped here because setWidget below deletes the previous inner widget
    // together with its controls.
    m_labels.clear();
    m_columns.clear();
    m_constants.clear();
    const TImportFields* fields = m_form->ImportFields();
    int left = 8;
    int right = 0;
    // A form without import fields gives an empty area.
    for (int i = 0; fields && i < fields->Count(); ++i) {
        const TImportField& field = fields->GetItem(i);
        // Each column starts right of the previous visible one, 10 further for a visible field.
        if (i > 0 && field.Width > 0)
            left = right + 10;
        // Worked through for widths 100, 0 and 80: the first field spans 8 to 108, the second is
        // hidden and moves nothing, the third starts at 118 and ends at 198, and the inner widget
        // becomes 206 wide.
        auto* label = new QLabel(field.Caption, inner);
        auto* column = new QComboBox(inner);
        column->setObjectName(QStringLiteral("cmb_column%1").arg(i));
        auto* constant = new QLineEdit(inner);
        constant->setToolTip(kConstantHint);
        label->setGeometry(left, 2, field.Width, kRowHeight - 4);
        column->setGeometry(left, 20, field.Width, kRowHeight);
        constant->setGeometry(left, 42, field.Width, kRowHeight);
        for (QWidget* widget : {static_cast<QWidget*>(label), static_cast<QWidget*>(column), static_cast<QWidget*>(constant)})
            widget->setVisible(field.Width > 0);
        if (field.Width > 0)
            right = left + field.Width;
        // i is captured by value, since the loop goes on. The index counts the "no column" entry
        // that Refresh puts first, so the first real column is 1.
        connect(column, &QComboBox::activated, this, [this, i](int index) { m_form->Selections[size_t(i)] = index; });
        // textEdited fires for typing but not for setText, so filling the edits in Refresh does
        // not write back.
        connect(constant, &QLineEdit::textEdited, this, [this, i](const QString& text) { m_form->Constants[i] = text; });
        m_labels.push_back(label);
        m_columns.push_back(column);
        m_constants.push_back(constant);
    }
    inner->setFixedSize(right + 8, 42 + kRowHeight + 4);
    // The scroll area takes ownership of the inner widget. This has to come before the tab order
    // is set, as setTabOrder needs both widgets in the same window.
    m_scroll->setWidget(inner);
    // Made after the buttons, the columns would come last on Tab; each column's choice is
    // followed by its constant beneath.
    QWidget* previous = m_multiMandate;
    // Builds one chain: the mandate check box, choice 0, constant 0, choice 1, constant 1 and so
    // on.
    for (size_t i = 0; i < m_columns.size(); ++i)
        for (QWidget* next : {static_cast<QWidget*>(m_columns[i]), static_cast<QWidget*>(m_constants[i])}) {
            QWidget::setTabOrder(previous, next);
            previous = next;
        }
}

// Copies the whole state of the form into the controls, without tracking what changed. Does
// nothing when no form is bound.
void TImportWizardDialog::Refresh()
{
    if (!m_form)
        return;
    TQevDataSetImportForm& form = *m_form;
    // Takes in nested children as well, so the inner edits of composite controls and the column
    // controls are silenced too. Otherwise setting one control could write into the form, or
    // trigger another Refresh, while the rest still shows old values. The blockers end with this
    // method.
    const QList<QWidget*> widgets = findChildren<QWidget*>();
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QWidget* widget : widgets)
        blockers.push_back(std::make_unique<QSignalBlocker>(widget));
    m_fileMode->setChecked(form.FileMode);
    // Both buttons are set because Qt ignores unticking the ticked button of an exclusive group: a
    // change to the database mode takes effect through this line, which also unticks the file
    // button.
    m_dbMode->setChecked(!form.FileMode);
    m_path->SetPath(form.Path);
    m_path->SetEnabled(form.FileMode);
    // Applies the form's own flag; while a path is being typed, the textEdited handler decides
    // instead.
    m_open->setEnabled(form.FileMode && form.OpenEnabled);
    m_source->setEnabled(!form.FileMode);
    m_ignoreLines->SetValue(form.IgnoreLines);
    m_ignoreLines->setEnabled(form.FileMode && form.IgnoreLinesEnabled);
    m_linesCount->SetChecked(form.CountLines);
    m_linesCount->SetValue(form.ImportLinesCount);
    m_decimal->setCurrentIndex(form.DecimalSeparatorIndex);
    m_decimal->setEnabled(form.FileMode && form.DecimalSeparatorEnabled);
    m_delimiter->setCurrentIndex(form.DelimiterIndex);
    m_delimiter->setEnabled(form.FileMode && form.DelimiterEnabled);
    // The items are replaced before the index is set, because an index without an item would
    // select nothing.
    m_table->clear();
    m_table->addItems(form.Tables);
    m_table->setCurrentIndex(form.TableIndex);
    // A database source can always choose its table; a file only when the form allows it.
    m_table->setEnabled(!form.FileMode || form.TableEnabled);
    m_extra->setText(form.CheckBox2Caption);
    m_extra->setVisible(form.CheckBox2Visible);
    m_extra->setChecked(form.Checked2);
    // Until templates can be stored the rows become bookings only, and the radios say so.
    const int templateType = form.TemplatesAvailable ? form.TemplateType : 0;
    for (int i = 0; i < 3; ++i) {
        // Going from type 0 to 2, the first pass cannot untick button 0, but ticking button 2 in
        // the last pass does.
        m_templateTypes[i]->setChecked(templateType == i);
        m_templateTypes[i]->setEnabled(form.TemplatesAvailable);
    }
    m_kind->setCurrentIndex(int(form.Kind));
    m_multiMandate->setVisible(form.MultiMandateVisible);
    m_multiMandate->setEnabled(form.MultiMandateEnabled);
    m_multiMandate->setChecked(form.MultiMandateChecked);
    // Only the first caption is read again here; the others keep the text that BuildColumns gave
    // them.
    if (!m_labels.empty())
        m_labels.front()->setText(form.FirstLabel());
    // With the columns Name and IBAN the list reads "no column", Name, IBAN, so selection 2 means
    // IBAN. A field without a stored selection falls back to 0, one without a stored constant to
    // an empty text.
    for (size_t i = 0; i < m_columns.size(); ++i) {
        m_columns[i]->clear();
        m_columns[i]->addItem(TQevDataSetImportForm::kNoColumn);
        m_columns[i]->addItems(form.ColumnNames);
        m_columns[i]->setCurrentIndex(i < form.Selections.size() ? form.Selections[i] : 0);
        m_constants[i]->setText(form.Constants.value(int(i)));
    }
}

// Called when editing ends, after the "..." button and before opening, often several times for one
// input; the comparison makes sure that the form handles each new path just once.
void TImportWizardDialog::TakePath()
{
    if (m_path->Path() == m_form->Path)
        return;
    // Set before the handler runs, so that it works with the new path and a repeated call finds
    // nothing to do.
    m_form->Path = m_path->Path();
    m_form->edt_filepathChange();
}

// Starts from the form's present connection string; on cancel the form keeps its source.
void TImportWizardDialog::ChooseSource()
{
    TDataSourceDialog dialog(this);
    dialog.SetConnectionString(m_form->ConnectionString);
    if (dialog.exec() == QDialog::Accepted)
        m_form->btn_importdbClick(dialog.ConnectionString());
}

// Has three outcomes: the form agrees and the dialog closes as accepted; it reports a cancellation
// and the dialog closes as rejected; or it refuses without cancelling, and the dialog stays open
// for the user to correct the input.
void TImportWizardDialog::Accept()
{
    bool cancelled = false;
    if (m_form->btn_okClick(cancelled))
        accept();
    else if (cancelled)
        reject();
}
