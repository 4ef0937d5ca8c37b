/*
 * Brings card data from three sources into the booking entry: chip-card listeners, a stripe
 * reader's keystrokes and a dialog. All three refresh the bank search with UseDataModuleBanks and
 * then call ApplyCardData. Stripe keys run through the shared parser of GetECCardOnTheFlyParser,
 * while m_noted keeps a snapshot of the window's edits for each character the parser holds. Once a
 * swipe is recognised, the snapshot from its start undoes what the keys did to the edits before
 * the card is applied.
 */
#include "ui/CardInput.h"

#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.UI.Form.h"
#include "payments/ECCard.h"
#include "payments/Velmo.GiroCard.h"
#include "payments/Velmo.SEPA.MandateStorage.h"
#include "storage/DataModule.h"
#include "ui/ECCardForm.h"
#include "ui/blz.h"
#include "ui/core/BankCodeSearch.h"
#include "ui/core/BookingEntry.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

constexpr int BalloonMs = 5000;
constexpr int BalloonWidth = 300;

} // namespace

TCardInput::TCardInput(QWidget& window, QWidget& statusBar, TBookingEntry& entry, IEntryView& view,
                       IBookingStore& store, IEntryFieldHelpers& helpers)
    : m_window(window)
    , m_statusBar(statusBar)
    , m_view(view)
    , m_data(entry, view, store, helpers)
{
    // True means no search was set from outside, so UseDataModuleBanks supplies the data module's.
    m_ownBanks = true;
}

TCardInput::~TCardInput() = default;

void TCardInput::StartListening()
{
    m_listeners = std::make_unique<TGiroCardListeners>();
    m_listeners->OnCardRead = [this](const QString& account, const QString& pan, const QDate& expiry) {
        ChipCardRead(account, pan, expiry);
    };
    m_listeners->OnCardError = [this](QObject*) { ChipCardError(); };
    // Qt stacks override cursors, so a busy(true) needs exactly one matching busy(false), or the
    // busy cursor stays.
    m_listeners->OnBusy = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    // Started after the handlers are in place, so that an early card event finds them. Without a
    // reader the object stays but is not started, and Readers gives 0.
    if (m_listeners->Count() > 0)
        m_listeners->Start();
}

int TCardInput::Readers() const
{
    return m_listeners ? m_listeners->Count() : 0;
}

void TCardInput::ClearStripeBuffer()
{
    // Parser and notes are emptied together, because m_noted is indexed by the character's
    // position in the parser.
    GetECCardOnTheFlyParser().ResetBuffer();
    m_noted.clear();
}

void TCardInput::SetBankCodeSearch(const TBankCodeSearch* banks)
{
    m_ownBanks = banks == nullptr;
    m_data.SetBankCodeSearch(banks);
}

void TCardInput::UseDataModuleBanks()
{
    if (!m_ownBanks)
        return;
    // Looked up again before each card, since the data module may have come, gone or changed;
    // without one the search is set to null.
    TBLZForm* banks = Datamod() ? TBLZForm::getInstance() : nullptr;
    m_data.SetBankCodeSearch(banks ? &banks->Search() : nullptr);
}

void TCardInput::KeyPreview(const QKeyEvent& key)
{
    // Both Enter keys are passed on as a carriage return. A key without text, such as Shift alone,
    // adds nothing.
    const QString text = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter ? QStringLiteral("\r") : key.text();
    for (QChar character : text)
        CharacterTyped(character);
}

QList<TCardInput::TNotedEdit> TCardInput::EditTexts() const
{
    QList<TNotedEdit> texts;
    for (QLineEdit* edit : m_window.findChildren<QLineEdit*>()) {
        // findChildren descends into nested widgets and so also finds the line edits that spin
        // boxes and combo boxes contain; their parent tells them apart.
        QObject* owner = edit->parent();
        if (!qobject_cast<QAbstractSpinBox*>(owner) && !qobject_cast<QComboBox*>(owner))
            texts.append({edit, edit->text()});
    }
    return texts;
}

void TCardInput::CharacterTyped(QChar character)
{
    TECCardOnTheFlyParser& parser = GetECCardOnTheFlyParser();
    if (!parser.IsReading())
        m_noted.clear();
    // Keys the parser holds from elsewhere have no notes here; the notes keep step with it.
    if (m_noted.isEmpty())
        parser.ResetBuffer();
    // Taken before the focused control receives the key, so it shows the texts without this
    // character.
    QList<TNotedEdit> before = EditTexts();
    // A character the parser does not take gets no note; otherwise the positions in m_noted and
    // the parser would drift apart.
    if (!parser.AppendBuffer(character))
        return;
    m_noted.append(std::move(before));
    if (parser.IsEcData())
        SwipeRecognised();
    else if (!parser.IsReading())
        m_noted.clear();
}

void TCardInput::SwipeRecognised()
{
    TECCardOnTheFlyParser& parser = GetECCardOnTheFlyParser();
    // Every edit the swipe's keys reached gets back what the user had typed, and the booking
    // with it: a full purpose line hands the keys on to the next one, and the line it leaves
    // is written to the booking at once.
    const int start = parser.SwipeStart();
    // If the user typed three characters the parser still held and the swipe starts at 3,
    // m_noted[3] contains those three and nothing of the swipe.
    if (start >= 0 && start < m_noted.size())
        for (const TNotedEdit& noted : m_noted[start])
            if (noted.Edit && noted.Edit->text() != noted.Text) {
                noted.Edit->setText(noted.Text);
                // setText does not emit textEdited, so it is emitted here for the handlers that
                // write user input to the booking.
                emit noted.Edit->textEdited(noted.Text);
            }
    // The card is read out before ClearStripeBuffer empties the parser. Applying it comes last, so
    // the restored texts cannot overwrite the card's values.
    const std::unique_ptr<TECCardInfo> card = parser.GetEcCardInfo();
    ClearStripeBuffer();
    UseDataModuleBanks();
    m_data.ApplyCardData(card->AccountNo(), card->BankNo());
}

void TCardInput::AecKarteExecute()
{
    {
        auto dialog = TQEVForm::Create<TecForm>(&m_window);
        if (dialog->ShowModal() == mrOk) {
            UseDataModuleBanks();
            m_data.ApplyCardData(dialog->AccountNo(), dialog->BankNo());
        }
    }
    // Runs whether or not the dialog was confirmed. The inner block has already destroyed the
    // dialog, so the focus goes to the entry form: to the name while it is empty, else to the
    // amount.
    ClearStripeBuffer();
    m_view.Focus(m_view.Text(TEntryField::Name).isEmpty() ? TEntryField::Name : TEntryField::Amount);
}

void TCardInput::ChipCardRead(const QString& accountId, const QString& panPart, const QDate& expireDate)
{
    (void)expireDate;
    // A database error ends this card's entry without a message and does not reach the listener
    // that made the call.
    try {
        UseDataModuleBanks();
        m_data.ApplyCardData(accountId, panPart);
    } catch (const EMultiUserDatabaseException&) {
    }
}

void TCardInput::ChipCardError()
{
    if (QApplication::activeModalWidget())
        return;
    ShowBalloonHint(&m_statusBar, QStringLiteral("Kartenfehler"), QStringLiteral("Die Karte konnte nicht gelesen werden."),
                    BalloonWidth, 0, {BalloonMs, QStringLiteral(":/icons/auth-smartcard.png"), false});
}
