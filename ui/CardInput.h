#pragma once
// The main window's card input: the girocard listeners of every chip-card reader, the
// stripe reader's keys typed into the window, and "ec-Karte auslesen...". A card fills the
// payee's account number and bank code; a chip card that cannot be read shows a balloon
// over the status bar unless a dialog is open. Main thread only.

#include "ui/core/CardInput.h"
#include "ui/core/MainWindowServices.h"

#include <QDate>
#include <QList>
#include <QPointer>

#include <memory>

class QKeyEvent;
class QLineEdit;
class QWidget;
class TGiroCardListeners;

class TCardInput final : public ICardInput
{
public:
    /// Window owns the dialogs and shows the balloon over StatusBar.
    TCardInput(QWidget& window, QWidget& statusBar, TBookingEntry& entry, IEntryView& view, IBookingStore& store,
               IEntryFieldHelpers& helpers);
    ~TCardInput() override;

    /// Creates the listeners and starts them when a reader exists.
    void StartListening() override;
    void ClearStripeBuffer() override;

    /// Null: the bank search of the data module in force.
    void SetBankCodeSearch(const TBankCodeSearch* banks);
    /// A key of the main window, before the focused control takes it (which it still does).
    void KeyPreview(const QKeyEvent& key);
    /// "ec-Karte auslesen...".
    void AecKarteExecute();
    void ChipCardRead(const QString& accountId, const QString& panPart, const QDate& expireDate);
    void ChipCardError();
    /// Readers being listened to.
    int Readers() const;

private:
    struct TNotedEdit
    {
        QPointer<QLineEdit> Edit;
        QString Text;
    };
    /// The texts of the window's own edits (not those inside spin boxes or lists).
    QList<TNotedEdit> EditTexts() const;
    void CharacterTyped(QChar character);
    void SwipeRecognised();
    void UseDataModuleBanks();

    QWidget& m_window;
    QWidget& m_statusBar;
    IEntryView& m_view;
    TCardData m_data;
    bool m_ownBanks = false;
    std::unique_ptr<TGiroCardListeners> m_listeners;
    /// Per character in the stripe parser: the texts of the window's edits before it.
    QList<QList<TNotedEdit>> m_noted;
};
