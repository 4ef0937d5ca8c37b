#pragma once
// The program's options: one TGlobalOptions, created at start and freed at the end, read
// and written by every part of the program through its published properties. The framework's
// options store loads and saves them by name in declaration order; freeing the object saves
// it (a failed save is logged, nothing escapes). No option is a path, scrambled or deprecated.
// ZipPassword never reaches the file (its element stays empty): it is kept in the secret store
// (platform/secrets/SecretStore.h), and one found in an older file is moved there at load.
// ZipPasswordSet, which the file keeps, tells a run that cannot reach the store that one is set.
//
// Also here: the database file names, the booking kinds' words and the report templates.

#include "framework/Qev.GlobalOptions.h"
#include "platform/printing/CurrentPrinter.h"

#include <QDir>
#include <QString>

#include <optional>

/// The database file in its folder; the content is SQLite, the name the program always had.
inline const QString DatabaseFileName = QStringLiteral("velmo.mdb");
/// An automatic backup; %d is the slot 0 to 3.
inline const QString DatabaseBackupPattern = QStringLiteral("velmo%d.backup");
/// Indexed by a booking's Lastschrift value.
inline const QString TransactionKindNames[2] = {QStringLiteral("Überweisung"),
                                                QStringLiteral("Lastschrift")};

class TGlobalOptions : public TQevGlobalOptions
{
    Q_OBJECT
    Q_PROPERTY(QString DTAPath MEMBER DTAPath)
    Q_PROPERTY(QString DTAFilename MEMBER DTAFilename)
    Q_PROPERTY(quint32 DBBackupNumber MEMBER DBBackupNumber)
    Q_PROPERTY(bool AppendAutoincToDTAFilename MEMBER AppendAutoincToDTAFilename)
    Q_PROPERTY(int AutoincCnt MEMBER AutoincCnt)
    Q_PROPERTY(QString DTAImportFolder MEMBER DTAImportFolder)
    Q_PROPERTY(int AnzZettel MEMBER AnzZettel)
    Q_PROPERTY(int UbwRandO MEMBER UbwRandO)
    Q_PROPERTY(int UbwRandL MEMBER UbwRandL)
    Q_PROPERTY(int FormTyp MEMBER FormTyp)
    Q_PROPERTY(bool DebitAsSEPADebit MEMBER DebitAsSEPADebit)
    Q_PROPERTY(bool DruckAtg MEMBER DruckAtg)
    Q_PROPERTY(bool DruckInst MEMBER DruckInst)
    Q_PROPERTY(bool DruckBLZ MEMBER DruckBLZ)
    Q_PROPERTY(bool DruckDat MEMBER DruckDat)
    Q_PROPERTY(bool DruckLeereBetraege MEMBER DruckLeereBetraege)
    Q_PROPERTY(QString KontoAktuell MEMBER KontoAktuell)
    Q_PROPERTY(QString DBPath MEMBER DBPath)
    Q_PROPERTY(int AnzVwz MEMBER AnzVwz)
    Q_PROPERTY(bool LastschriftAlsAAuftrag MEMBER LastschriftAlsAAuftrag)
    Q_PROPERTY(bool ShowSidebar MEMBER ShowSidebar)
    Q_PROPERTY(bool VwzTerminRestore MEMBER VwzTerminRestore)
    Q_PROPERTY(bool VorlageRestore MEMBER VorlageRestore)
    Q_PROPERTY(bool ZipDTA MEMBER ZipDTA)
    Q_PROPERTY(QString ZipPassword READ ZipPasswordInFile WRITE TakeZipPasswordFromFile)
    Q_PROPERTY(int ZipEncryption MEMBER ZipEncryption)
    Q_PROPERTY(QString PrinterName READ PrinterName WRITE SetPrinterName)
    Q_PROPERTY(Printing::TPrinterOrientation PrinterOrientation READ PrinterOrientation
                   WRITE SetPrinterOrientation)
    Q_PROPERTY(bool BonDrucker MEMBER BonDrucker)
    Q_PROPERTY(QString BonDruckerName MEMBER BonDruckerName)
    Q_PROPERTY(QString SEPAFileName MEMBER SEPAFileName)
    Q_PROPERTY(bool ShowHBCISuccessMessage MEMBER ShowHBCISuccessMessage)
    Q_PROPERTY(bool ShowAllBuchungen MEMBER ShowAllBuchungen)
    Q_PROPERTY(bool DTAImportIntoCurrentAccount MEMBER DTAImportIntoCurrentAccount)
    Q_PROPERTY(quint32 ImportAsTemplateType MEMBER ImportAsTemplateType)
    Q_PROPERTY(bool ImportIgnoreErrors MEMBER ImportIgnoreErrors)
    Q_PROPERTY(double Skonto MEMBER Skonto)
    Q_PROPERTY(bool SmallDiscount MEMBER SmallDiscount)
    Q_PROPERTY(bool PrintDebtOrderImmediately MEMBER PrintDebtOrderImmediately)
    Q_PROPERTY(bool UseRibbonMenu MEMBER UseRibbonMenu)
    Q_PROPERTY(bool ZipPasswordSet MEMBER ZipPasswordSet)
    Q_PROPERTY(QString LastClipboardHash MEMBER LastClipboardHash)

public:
    using TQevGlobalOptions::TQevGlobalOptions;

    /// Saves after the inherited handling.
    void BeforeDestruction() override;
    /// Saves at once when the file held a password.
    void Load() override;

    /// The zip password of this run, else the kept one; "" when none is set. Without a secret
    /// store the user is asked once per run. Nothing when one is set but this run cannot have
    /// it: the store is out of reach and no window can ask, it holds none, or the user cancelled.
    std::optional<QString> ZipPasswordForRun();
    /// The password the settings show: this run's or the kept one, never asked for.
    QString KnownZipPassword() const;
    /// Sets the zip password and keeps it in the secret store (an empty one is forgotten).
    void KeepZipPassword(const QString& password);

    /// The DTAUS file name every reader uses: DTAFilename, with AutoincCnt inserted before
    /// the extension when AppendAutoincToDTAFilename is on. Reading changes nothing.
    QString GetDTAFilename() const;

    /// The current printer's name; "" when there is none.
    QString PrinterName() const;
    /// Selects a listed printer; an empty or unknown name changes nothing.
    void SetPrinterName(const QString& name);
    TPrinterOrientation PrinterOrientation() const;
    void SetPrinterOrientation(TPrinterOrientation orientation);

    /// The report template's per-user copy ("templates/" in the user data folder), copied
    /// from the shipped file on first use; the shipped file's path when the copy fails.
    static QString GetTemplate(const QString& pTemplate);

    QString DTAPath;
    QString DTAFilename = QStringLiteral("DTAUS0.TXT");
    quint32 DBBackupNumber = 0;
    bool AppendAutoincToDTAFilename = false;
    int AutoincCnt = 0;
    QString DTAImportFolder = QDir::homePath();
    int AnzZettel = 1;
    int UbwRandO = 0;
    int UbwRandL = 0;
    int FormTyp = 1;
    bool DebitAsSEPADebit = false;
    bool DruckAtg = true;
    bool DruckInst = true;
    bool DruckBLZ = true;
    bool DruckDat = true;
    bool DruckLeereBetraege = true;
    QString KontoAktuell = QStringLiteral("Konto 1");
    QString DBPath;
    int AnzVwz = 3;
    bool LastschriftAlsAAuftrag = false;
    bool ShowSidebar = true;
    bool VwzTerminRestore = false;
    bool VorlageRestore = true;
    bool ZipDTA = false;
    /// This run's zip password; empty while none was set or looked up.
    QString ZipPassword;
    int ZipEncryption = 1;
    bool BonDrucker = false;
    QString BonDruckerName;
    QString SEPAFileName = QStringLiteral("sepa.xml");
    bool ShowHBCISuccessMessage = true;
    bool ShowAllBuchungen = true;
    bool DTAImportIntoCurrentAccount = true;
    quint32 ImportAsTemplateType = 1;
    bool ImportIgnoreErrors = false;
    double Skonto = 0.0;
    bool SmallDiscount = false;
    bool PrintDebtOrderImmediately = false;
    bool UseRibbonMenu = true;
    bool ZipPasswordSet = false;
    /// SHA-256 (hex) of the clipboard text smart paste looked at last, so that a restart does
    /// not paste the same invoice again; the text itself is never stored.
    QString LastClipboardHash;

private:
    QString ZipPasswordInFile() const { return {}; }
    void TakeZipPasswordFromFile(const QString& password);

    bool m_zipPasswordTakenFromFile = false;
};

/// The shipped resources, ending in "/": VELMO_RESOURCES_DIR when set (the build tree,
/// tests), else the folder "resources" beside the program.
QString ProgramResourcesFolder();

/// The report templates the program ships, ending in "/".
QString ShippedTemplateFolder();
/// The user's copies of the report templates, ending in "/"; its parent is created when missing.
QString UserTemplateFolder();
/// Copies the bytes into a new file with the user's default permissions, so the copy can be
/// saved even when the shipped file is read-only. A failed copy leaves no file behind.
bool CopyWritable(const QString& source, const QString& target);

/// The program's options object; raises EInvalidOperation while there is none.
TGlobalOptions& GlobalOptions();
