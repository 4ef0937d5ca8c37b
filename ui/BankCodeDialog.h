#pragma once
// TBLZForm, "Bankleitzahlen": the search over every German bank by bank code, name or BIC,
// handing the chosen bank code or BIC to the booking entry and the account wizard. One
// instance per process, over the data module in force; a view over TBankCodeSearch.
// Main thread only.

#include "framework/Qev.UI.Form.h"
#include "ui/core/MainWindowServices.h"

#include <functional>
#include <memory>

class Connection;
class DataSet;
class QLineEdit;
class QPushButton;
class QTableView;
class TBankCodeSearch;
class TBankDataUpdate;

class TBLZForm : public TQEVForm
{
    Q_OBJECT

public:
    /// BankList and Connection as for TBankCodeSearch; the list is built here.
    TBLZForm(DataSet& bankList, Connection& connection, QWidget* parent = nullptr);
    ~TBLZForm() override;

    /// The single instance over Datamod(), created (and the bank list built) on first use.
    static TBLZForm* getInstance();
    /// Frees the instance; the application does this before its QApplication goes.
    static void FreeInstance();

    /// Shows the search modally; with OK the chosen bank's BIC (pReturnBIC) or bank code,
    /// else "".
    QString SearchForBankDialog(bool pReturnBIC);
    bool GetBankDataForPAN(const QString& pPAN, QString& pBLZ, QString& pBankName, QString& pBIC) const;
    TBankCodeSearch& Search() { return *m_search; }

    QLineEdit* edt_blzsuch() const { return m_searchText; }
    QTableView* dbg_blz() const { return m_grid; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct TUpdateServices;

    void ApplyBankFilter();
    void ResetBankFilter();
    /// Runs an update and shows the new banks when it installed a file.
    void RunUpdate(const std::function<bool(TBankDataUpdate&)>& update);

    std::unique_ptr<TBankCodeSearch> m_search;
    std::unique_ptr<TUpdateServices> m_updateServices;
    std::unique_ptr<TBankDataUpdate> m_update;
    QLineEdit* m_searchText = nullptr;
    QTableView* m_grid = nullptr;
    QPushButton* m_onlineUpdate = nullptr;
    QPushButton* m_fileUpdate = nullptr;
};

/// The bank-code search as the main window and the account wizard call it.
class TBLZSearchService final : public IBankCodeSearch
{
public:
    /// Form gives the dialog to show: the single instance unless a test gives another.
    explicit TBLZSearchService(std::function<TBLZForm*()> form = &TBLZForm::getInstance) : m_form(std::move(form)) {}
    bool Available() const override { return true; }
    QString SearchForBankDialog(bool returnBIC) override { return m_form()->SearchForBankDialog(returnBIC); }

private:
    std::function<TBLZForm*()> m_form;
};
