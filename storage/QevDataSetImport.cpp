/*
 * Takes a table import from the choice of its source to the reading of its rows. The form object
 * carries the state: Execute fills it with defaults, then either a view lets the user edit it or,
 * with AutoClose, the default path is read without a window. The accepted choices are copied back
 * to the component, and RunImporter turns them into an importer and passes its rows to the
 * callbacks. The settings are stored after the import, whether it succeeded or raised.
 */
#include "storage/QevDataSetImport.h"

#include "framework/Qev.UI.Dialogs.h"
#include "platform/dbsource/DbSource.h"
#include "platform/registry/RegIniFile.h"
#include "platform/registry/RegistryStore.h"
#include "platform/rtl/FormatSettings.h"
#include "storage/DataModule.h"
#include "storage/ImportColumnScheme.h"

namespace {

const QString kSection = QStringLiteral("Import");

/// A value written by an older version with its password loses it to the secret store.
QString ReadConnectionString(TRegIniFile& registry, const QString& name)
{
    const QString stored = registry.ReadString(kSection, name, QString());
    // Written back only when something was taken out, so an ordinary read leaves the settings
    // alone.
    const QString kept = DbSource::KeepPasswordApart(stored);
    if (kept != stored)
        registry.WriteString(kSection, name, kept);
    return kept;
}

}

// The system's decimal separator stands in until RunImporter takes over the importer's.
TQevDataSetImport::TQevDataSetImport(TDatamod& datamod, QObject* owner)
    : QObject(owner), m_datamod(datamod), m_form(datamod), m_decimalSeparator(FormatSettings().DecimalSeparator)
{
}

TQevDataSetImport::~TQevDataSetImport() = default;

bool TQevDataSetImport::MultiMandate() const
{
    // A ticked box counts only while it is shown; a tick left in a hidden one reads as false.
    return m_form.MultiMandateVisible && m_form.MultiMandateChecked;
}

void TQevDataSetImport::Execute(IQevDataSetImportView* view)
{
    // With AutoClose the view is not used and may be null.
    if (!AutoClose && !view)
        throw EInvalidOperation(QStringLiteral("Der Import-Assistent braucht ein Fenster."));
    // Must come before PrepareForm, which hands the form a plain pointer to these fields; m_fields
    // stays the owner.
    m_fields = TImportFields::CreateDefaultImportFields(nullptr, TransactionType);
    PrepareForm();
    if (AutoClose) {
        m_form.Path = DefaultPath;
        m_form.FormShow();
        // Without a window the file is read once, with no later retry. A failed read returns
        // before the importer runs and before settings are stored.
        m_form.TimerRetryRead().stop();
        if (m_form.ReadFailed)
            return;
        m_form.FormClose(mrOk);
    } else {
        LoadSettings();
        // Leaving the dialog any other way than by OK changes neither the component's values nor
        // the stored settings.
        if (view->ShowModal(m_form) != mrOk)
            return;
    }
    // The kind may have been changed in the form, and RunImporter builds the importer from
    // TransactionType, so it is copied back first.
    TransactionType = m_form.Kind;
    m_path = m_form.GetPath();
    TemplateType = m_form.TemplateType;
    Checked2 = m_form.Checked2;
    m_importing = true;
    m_cancelled = false;
    // Its destructor also runs when RunImporter raises, so the importing flag is cleared and the
    // settings are kept even then. It is declared after the early returns, which must not store
    // anything.
    struct Closing
    {
        TQevDataSetImport& component;
        ~Closing()
        {
            component.m_importing = false;
            if (component.SaveSettings)
                component.StoreSettings();
        }
    } closing{*this};
    RunImporter();
}

void TQevDataSetImport::PrepareForm()
{
    m_form.HelpContext = HelpContext;
    m_form.CheckBox2Caption = CheckBox2Caption;
    m_form.Checked2 = Checked2;
    m_form.CheckBox2Visible = CheckBox2Visible;
    m_form.Kind = TransactionType;
    m_form.TemplateType = TemplateType;
    m_form.TemplatesAvailable = TemplatesAvailable;
    m_form.OnFileSelected = OnFileSelected;
    m_form.SetImportFields(m_fields.get());
    // Called last, so that FormCreate finds the values and fields above already set.
    m_form.FormCreate();
}

void TQevDataSetImport::LoadSettings()
{
    // The newest source of the history stands in only for a caller that names none, so a
    // chosen recent source opens as itself.
    const auto history = m_datamod.GetRecentlyImportedFileNames();
    if (DefaultPath.isEmpty() && history && !history->isEmpty()) {
        const QString newest = history->last();
        // An entry with a semicolon is taken as a connection string, one without as a file path.
        // Either way the function returns, and the stored settings are not read.
        if (newest.contains(u';'))
            m_form.SetADOConnectionString(newest);
        else
            m_form.Path = newest;
        return;
    }
    TRegIniFile registry(RegKey);
    const bool customDB = registry.ReadBool(kSection, QStringLiteral("CustomDB"), false);
    m_form.IgnoreLines = registry.ReadInteger(kSection, QStringLiteral("IgnoreLines"), 0);
    m_form.DelimiterIndex = registry.ReadInteger(kSection, QStringLiteral("Delimiter"), 0);
    m_form.SavedConString = ReadConnectionString(registry, QStringLiteral("ConString"));
    // The result is dropped on purpose: the call is made for its effect of moving a stored
    // password out of the value.
    ReadConnectionString(registry, QStringLiteral("CustomConnectionString"));
    m_form.SavedTable = registry.ReadInteger(kSection, QStringLiteral("Table"), -1);
    m_form.SavedPath = registry.ReadString(kSection, QStringLiteral("Path"), QString());
    m_form.SetCountLines(registry.ReadBool(kSection, QStringLiteral("CountLines"), false));
    m_form.SetImportLinesCount(registry.ReadInteger(kSection, QStringLiteral("ImportLinesCount"), 0));
    if (DefaultPath.isEmpty()) {
        m_form.Path = m_form.SavedPath;
        // The saved path is set first; the connection string follows only if the last import used
        // a database and left one.
        if (customDB && !m_form.SavedConString.isEmpty())
            m_form.SetADOConnectionString(m_form.SavedConString);
    } else if (DefaultPath.contains(QStringLiteral("provider="), Qt::CaseInsensitive)) {
        // The caller's source takes precedence over the stored one; "provider=" in any case marks
        // it as a connection string.
        m_form.SetADOConnectionString(DefaultPath);
    } else {
        m_form.Path = DefaultPath;
    }
}

void TQevDataSetImport::StoreSettings()
{
    // One write of the settings file for all values, not one each; should its lock not be
    // had, the values go one by one and each fails as it would.
    if (RegistryStore::Of(HKEY_CURRENT_USER).Batch([this] { WriteSettings(); }) != 0)
        WriteSettings();
}

// May run twice in a row when the batch fails. Each value is written under a fixed name, so the
// second run merely sets the same values again.
void TQevDataSetImport::WriteSettings()
{
    TRegIniFile registry(RegKey);
    registry.WriteBool(kSection, QStringLiteral("CustomDB"), !m_form.FileMode);
    registry.WriteInteger(kSection, QStringLiteral("IgnoreLines"), m_form.IgnoreLines);
    registry.WriteInteger(kSection, QStringLiteral("Delimiter"), m_form.DelimiterIndex);
    registry.WriteInteger(kSection, QStringLiteral("Table"), m_form.TableIndex);
    // In file mode the form's current connection string is not in use, so the saved one is kept
    // here.
    registry.WriteString(kSection, QStringLiteral("CustomConnectionString"),
                         m_form.FileMode ? m_form.SavedConString : m_form.ConnectionString);
    registry.WriteString(kSection, QStringLiteral("Path"), m_form.Path);
    registry.WriteString(kSection, QStringLiteral("ConString"), m_form.SavedConString);
    registry.WriteBool(kSection, QStringLiteral("CountLines"), m_form.CountLines);
    registry.WriteInteger(kSection, QStringLiteral("ImportLinesCount"), m_form.ImportLinesCount);
    for (int i = 0; i < int(m_form.Selections.size()); ++i) {
        registry.WriteInteger(kSection, QStringLiteral("Col%1").arg(i), m_form.Selections[size_t(i)]);
        // value(i) gives an empty text past the end of the list: with 3 selections and 2
        // constants, Edit2 is written empty.
        registry.WriteString(kSection, QStringLiteral("Edit%1").arg(i), m_form.Constants.value(i));
    }
}

void TQevDataSetImport::RunImporter()
{
    TImportSource source;
    // An empty path is what marks a source as a database connection, so the form's path must not
    // be passed on in that mode.
    source.Path = m_form.FileMode ? m_form.Path : QString();
    source.ConnectionString = m_form.FileMode ? m_form.SavedConString : m_form.ConnectionString;
    source.Table = m_form.TableName();
    source.Delimiter = m_form.GetDelimiterChar();
    source.DecimalSeparator = m_form.GetDecimalSeparatorChar();
    // A database table has no header line to skip.
    source.IgnoreLines = m_form.FileMode && m_form.IgnoreLinesEnabled ? m_form.IgnoreLines : 0;
    // Stands outside the try block, so the error for an unknown file type reaches the caller as it
    // was raised.
    const auto importer = MakeImporter(source, TransactionType);
    m_decimalSeparator = importer->DecimalSeparator;
    importer->Constants = m_form.Constants;
    importer->SetImportFields(*m_fields);
    importer->ColumnChoices = m_form.Selections;
    importer->SetLineLimit(m_form.GetImportLineCount());
    importer->OnNewRow = OnNewRow;
    // After a cancel the remaining rows are no longer handed to the callback; this check alone
    // does not stop the importer.
    importer->OnRowOutput = [this](QObject* sender, std::vector<QVariant>& values, TTransactionType& type) {
        if (!m_cancelled && OnRowOutput)
            OnRowOutput(sender, values, type);
    };
    // Holds the importer by reference, so RunImport has to finish the call before it returns and
    // must not keep it for later.
    const auto import = [&importer] {
        importer->Prepare();
        importer->Import();
    };
    try {
        // A caller can set RunImport to wrap the work in something of its own; without it the
        // import runs directly.
        if (RunImport)
            RunImport(import);
        else
            import();
    } catch (const EImportPredictableException&) {
        // Handlers are tried in order, so these two kinds pass unchanged before the general one
        // below can wrap them.
        throw;
    } catch (const EDatasetImportError&) {
        throw;
    } catch (const EImportException& error) {
        // Other import errors leave as EDatasetImportError with the same message, so callers need
        // not know the importer's own type.
        throw EDatasetImportError(error.Message());
    }
}
