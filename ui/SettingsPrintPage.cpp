/*
 * Builds the print tab of the settings dialog: form options on the left, print templates on the
 * right. The form options live only in the widgets between FillOptions and WriteOptions, so a
 * change there has no effect until the owner writes it back. The template buttons act at once on
 * files and do not wait for that write. Row 0 of the template list is a prompt, not a template;
 * ShowTemplateButtons keeps the handlers that read the current item out of reach while no real
 * entry is chosen. The owner has to call FillTemplateList once to load the list; afterwards a
 * successful import calls it again.
 */
#include "ui/SettingsPrintPage.h"

#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.UI.SpinEdit.h"
#include "payments/VelmoOptions.h"
#include "platform/report/Report.h"
#include "ui/SettingsControls.h"
#include "ui/core/TemplateSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The position in this array is the value stored in FormTyp, so reordering or inserting entries
// changes the meaning of saved settings. Choosing the third entry, for example, stores 2. New
// entries belong at the end.
const char* const kFormTypes[] = {"Standard-Bank-Formulare", "Zweckform-Formulare", "WISO-Formulare",
                                  "Quicken-Formulare", "Lexware-Formulare"};
const QString kTemplateFilter = QStringLiteral("Velmo Vorlage (*.fr3)|*.fr3");

/// A template file chosen in an open or save dialog; "" when cancelled.
QString AskTemplateFile(TDialogKind kind, const QString& title, const QString& fileName = {})
{
    TDialogRequest request;
    request.Kind = kind;
    request.Title = title;
    request.Filter = kTemplateFilter;
    request.FileName = fileName;
    // Only saving adds the overwrite prompt to the default options. An import overwrites a file
    // other than the one picked here, so ImportTemplate asks that question itself.
    if (kind == TDialogKind::SaveDialog)
        request.Options = DefaultOpenOptions + TOpenOptions{TOpenOption::ofOverwritePrompt};
    const TDialogAnswer answer = TDialog::Ask(request);
    return answer.ModalResult == mrOk && !answer.Files.isEmpty() ? answer.Files.first() : QString();
}

} // namespace

// Both groups are created here, so the widget pointers are set before FillOptions, WriteOptions or
// FillTemplateList can use them. The stretch of 1 gives spare width to the templates.
TSettingsPrintPage::TSettingsPrintPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheetDrucken"));
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(CreateFormsGroup());
    layout->addWidget(CreateTemplatesGroup(), 1);
}

QWidget* TSettingsPrintPage::CreateFormsGroup()
{
    auto* forms = new QGroupBox(QStringLiteral("Formulare"), this);
    auto* formsForm = new QFormLayout(forms);
    m_printOwner = Named(new QCheckBox(QStringLiteral("Auftraggeber drucken"), forms), QStringLiteral("chk_einstauftg"));
    m_printInstitute = Named(new QCheckBox(QStringLiteral("Kreditinstitut drucken"), forms), QStringLiteral("chk_einstinst"));
    m_printBankCode = Named(new QCheckBox(QStringLiteral("Bankleitzahl drucken"), forms), QStringLiteral("chk_einstblz"));
    m_printDate = Named(new QCheckBox(QStringLiteral("Datum drucken"), forms), QStringLiteral("chk_einstdatum"));
    m_printEmptyAmounts = Named(new QCheckBox(QStringLiteral("Leere Beträge drucken"), forms), QStringLiteral("chk_leerebetraege"));
    m_formType = Named(new QComboBox(forms), QStringLiteral("cmb_einstform"));
    for (const char* type : kFormTypes)
        m_formType->addItem(QString::fromUtf8(type));
    // Both margins accept negative values, with the range symmetric around zero.
    m_marginTop = NewSpin(QStringLiteral("edt_einstubwrando"), forms, -150, 150);
    m_marginLeft = NewSpin(QStringLiteral("edt_einstubwrandl"), forms, -150, 150);
    for (QCheckBox* box : {m_printOwner, m_printInstitute, m_printBankCode, m_printDate, m_printEmptyAmounts})
        formsForm->addRow(box);
    formsForm->addRow(QStringLiteral("Formular:"), m_formType);
    formsForm->addRow(QStringLiteral("Rand oben (mm):"), m_marginTop);
    formsForm->addRow(QStringLiteral("Rand links (mm):"), m_marginLeft);
    return forms;
}

QWidget* TSettingsPrintPage::CreateTemplatesGroup()
{
    auto* templates = new QGroupBox(QStringLiteral("Druckvorlagen"), this);
    auto* templateLayout = new QVBoxLayout(templates);
    m_templates = Named(new QListWidget(templates), QStringLiteral("lst_templates"));
    m_editTemplate = Named(new QPushButton(QStringLiteral("&Bearbeiten"), templates), QStringLiteral("btn_editTemplate"));
    m_resetTemplate = Named(new QPushButton(QStringLiteral("&Zurücksetzen"), templates), QStringLiteral("btn_resetTemplate"));
    // Keeps Enter from pressing this button through Qt's auto-default handling, which push buttons
    // in a dialog otherwise get.
    m_resetTemplate->setAutoDefault(false);
    m_exportTemplate = Named(new QPushButton(QStringLiteral("&Exportieren"), templates), QStringLiteral("btn_exportTemplate"));
    // Stays a local variable because importing needs no selection, so its enabled state never has
    // to change.
    auto* importTemplate = Named(new QPushButton(QStringLiteral("&Importieren"), templates), QStringLiteral("btn_importTemplate"));
    m_editTemplate->setToolTip(QStringLiteral("Öffnet die Vorlage (XML) im Programm Ihrer Arbeitsumgebung"));
    templateLayout->addWidget(m_templates, 1);
    auto* buttons = new QGridLayout;
    buttons->addWidget(m_editTemplate, 0, 0);
    buttons->addWidget(m_resetTemplate, 0, 1);
    buttons->addWidget(m_exportTemplate, 1, 0);
    buttons->addWidget(importTemplate, 1, 1);
    templateLayout->addLayout(buttons);
    // Connected after the buttons exist, since the handler touches them. It also runs while
    // FillTemplateList clears and refills the list.
    connect(m_templates, &QListWidget::currentRowChanged, this, [this] { ShowTemplateButtons(); });
    connect(m_editTemplate, &QPushButton::clicked, this, [this] { EditTemplate(); });
    connect(m_resetTemplate, &QPushButton::clicked, this, [this] { ResetTemplate(); });
    connect(m_exportTemplate, &QPushButton::clicked, this, [this] { ExportTemplate(); });
    connect(importTemplate, &QPushButton::clicked, this, [this] { ImportTemplate(); });
    return templates;
}

void TSettingsPrintPage::FillOptions(const TGlobalOptions& options)
{
    m_printOwner->setChecked(options.DruckAtg);
    m_printInstitute->setChecked(options.DruckInst);
    m_printBankCode->setChecked(options.DruckBLZ);
    m_printDate->setChecked(options.DruckDat);
    // Expects 0 to 4, the positions in kFormTypes; a value outside that range leaves the box with
    // no entry selected.
    m_formType->setCurrentIndex(options.FormTyp);
    m_printEmptyAmounts->setChecked(options.DruckLeereBetraege);
    m_marginTop->SetValue(options.UbwRandO);
    m_marginLeft->SetValue(options.UbwRandL);
}

// Changes just the eight fields that FillOptions reads and leaves the rest of the options as the
// caller passed them. A new option has to be added to both methods.
void TSettingsPrintPage::WriteOptions(TGlobalOptions& options) const
{
    options.DruckAtg = m_printOwner->isChecked();
    options.DruckInst = m_printInstitute->isChecked();
    options.DruckBLZ = m_printBankCode->isChecked();
    options.DruckDat = m_printDate->isChecked();
    options.FormTyp = m_formType->currentIndex();
    options.DruckLeereBetraege = m_printEmptyAmounts->isChecked();
    options.UbwRandO = m_marginTop->Value();
    options.UbwRandL = m_marginLeft->Value();
}

// Reloads the names from the user template folder and puts the selection back on the prompt. With
// three templates, rows 1 to 3 hold them and row 0 holds the prompt.
void TSettingsPrintPage::FillTemplateList()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Runs before the folder is read, so that the listing reflects its result.
    TTemplateSettings::CheckIfTemplatesExist();
    QStringList names;
    TTemplateSettings::FillTemplatePickNameList(names, TTemplateSettings::GetUserTemplateFolder());
    m_templates->clear();
    m_templates->addItem(QStringLiteral("- Bitte auswählen -"));
    m_templates->addItems(names);
    m_templates->setCurrentRow(0);
    // Must balance setOverrideCursor, because Qt stacks override cursors; an early return added
    // above would leave the wait cursor showing.
    QApplication::restoreOverrideCursor();
    ShowTemplateButtons();
}

void TSettingsPrintPage::ShowTemplateButtons()
{
    // The row is -1 while the list is empty and 0 on the prompt; both count as no selection, and
    // the current item is then not dereferenced.
    const bool selected = m_templates->currentRow() > 0;
    const QString name = selected ? m_templates->currentItem()->text() : QString();
    m_editTemplate->setEnabled(selected);
    m_exportTemplate->setEnabled(selected);
    // Entries that IsCatalogueTemplate rejects can be edited and exported but not reset.
    m_resetTemplate->setEnabled(selected && IsCatalogueTemplate(name));
}

void TSettingsPrintPage::EditTemplate()
{
    const QString path = TGlobalOptions::GetTemplate(TTemplateSettings::GetTemplateFileByTemplateName(m_templates->currentItem()->text()));
    // Loaded only as a test that the file is readable before it is handed to the desktop's
    // program; this object does not do the editing.
    Report report;
    if (!report.LoadFromFile(path) || report.FileName().isEmpty()) {
        ShowError(QStringLiteral("Die Vorlagen konnten nicht korrekt geladen werden. Bitte installieren Sie die Anwendung erneut."));
        return;
    }
    TExecute::ShellExecute(this, QStringLiteral("open"), path, {}, {}, 1);
}

void TSettingsPrintPage::ResetTemplate()
{
    const QString name = m_templates->currentItem()->text();
    if (!AskYes(QStringLiteral("Möchten Sie die Vorlage \"%1\" wirklich zurücksetzen?").arg(name)))
        return;
    // The leading :: selects the free function. Without it the name would resolve to this member,
    // which takes no arguments. An empty result means success, as with the export and import calls
    // below.
    const QString error = ::ResetTemplate(name);
    if (!error.isEmpty())
        ShowError(QStringLiteral("Die Vorlage konnte nicht zurückgesetzt werden: %1").arg(error));
}

void TSettingsPrintPage::ExportTemplate()
{
    const QString name = m_templates->currentItem()->text();
    // Suggests the template's own file name. Cancelling returns an empty string, which ends the
    // export without a message.
    const QString target = AskTemplateFile(TDialogKind::SaveDialog, QStringLiteral("Vorlage exportieren"),
                                           TTemplateSettings::GetTemplateFileByTemplateName(name));
    if (target.isEmpty())
        return;
    const QString error = ::ExportTemplate(name, target);
    if (!error.isEmpty())
        ShowError(QStringLiteral("Die Vorlage konnte nicht exportiert werden: %1").arg(error));
}

void TSettingsPrintPage::ImportTemplate()
{
    const QString source = AskTemplateFile(TDialogKind::OpenDialog, QStringLiteral("Vorlage importieren"));
    if (source.isEmpty())
        return;
    // ::ImportTemplate receives only the source, so this path has to match the one it writes;
    // otherwise the question below would concern the wrong file.
    const QString target = TemplateImportTarget(source);
    // The question appears only if the target already exists; declining leaves files and list
    // untouched.
    if (QFileInfo::exists(target)
        && !AskYes(QStringLiteral("Es ist bereits eine Vorlage mit dem Namen \"%1\" vorhanden. Möchten Sie diese überschreiben?")
                       .arg(TTemplateSettings::GetTemplatenameForFilename(target))))
        return;
    const QString error = ::ImportTemplate(source);
    if (!error.isEmpty()) {
        ShowError(QStringLiteral("Die Vorlage konnte nicht importiert werden: %1").arg(error));
        return;
    }
    // Makes the imported template appear and returns the selection to the prompt. After a failure
    // the list and its selection stay as they were.
    FillTemplateList();
}
