#include "storage/Velmo.Export.h"

#include "framework/Qev.FileUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "payments/VelmoOptions.h"
#include "platform/rtl/FileName.h"
#include "storage/Velmo.Ziputils.h"

namespace {

/// Removes the plain payment file when it goes out of scope, also when zipping raised.
class PaymentFileRemover
{
public:
    explicit PaymentFileRemover(QString path) : m_path(std::move(path)) {}
    ~PaymentFileRemover() { TFile::Delete(m_path, true); }
    PaymentFileRemover(const PaymentFileRemover&) = delete;
    PaymentFileRemover& operator=(const PaymentFileRemover&) = delete;

private:
    QString m_path;
};

} // namespace

bool TZIPExport::ZipDTAorSEPAFile(const QString& pFilePath)
{
    if (!TFile::Exists(pFilePath)) {
        TDialog::ShowMessage(QStringLiteral("Die Datei existiert nicht."), TMsgDlgType::mtError,
                             TMsgDlgButtons{TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        return false;
    }
    const QString zipPath = ChangeFileExt(pFilePath, QStringLiteral(".zip"));
    PaymentFileRemover remover(pFilePath);
    if (TFile::Exists(zipPath))
        TFile::Delete(zipPath, true);
    const TGlobalOptions& options = GlobalOptions();
    if (options.ZipEncryption != 0 && options.ZipEncryption != 1)
        return false;
    return ZipFile(pFilePath, zipPath, options.ZipPassword, options.ZipEncryption);
}
