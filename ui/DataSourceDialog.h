#pragma once
// "Datenquelle auswählen": the choice of an ODBC data source for the import wizard, in place
// of the platform's data-link dialog. It lists the data sources of unixODBC or takes a
// connection text of its own, with user name and password, and gives the connection
// string the wizard and the database importer read; a password that may be kept goes to the
// secret store when the choice is confirmed, never into the connection string. Main thread
// only.

#include "platform/dbsource/DbSource.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TDataSourceDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit TDataSourceDialog(QWidget* parent = nullptr);

    /// Shows the choice of ConnectionString (empty or one this dialog wrote).
    void SetConnectionString(const QString& connectionString);
    /// The chosen source as connection string.
    QString ConnectionString() const;
    void accept() override;

private:
    void Build();
    OdbcLink Link() const;
    void UpdateButtons();
    void TestConnection();

    QRadioButton* m_byName = nullptr;
    QComboBox* m_names = nullptr;
    QLabel* m_noNames = nullptr;
    QRadioButton* m_byText = nullptr;
    QLineEdit* m_text = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_persist = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_test = nullptr;
};
