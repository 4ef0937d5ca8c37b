/*
 * Collects one card swipe from keystrokes in a modal prompt. The event filter takes key presses
 * aimed at the widgets of this window and hands them to KeyPressed, which feeds the process's
 * stripe parser and restarts a silence timer. When the timer runs out, SwipeEnded asks the parser
 * for the card, keeps its two numbers and closes with mrOk.
 */
#include "ui/ECCardForm.h"

#include "framework/Qev.UI.Dialogs.h"
#include "payments/ECCard.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int HelpContext = 90;
constexpr int SilenceMs = 750;

} // namespace

TecForm::TecForm(QWidget* parent)
    : TQEVForm(parent)
{
    setObjectName(QStringLiteral("ecForm"));
    setWindowTitle(QStringLiteral("ec-Karte einlesen"));
    setProperty("HelpContext", HelpContext);
    SetBorderStyle(TFormBorderStyle::bsDialog);
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    auto* prompt = new QLabel(QStringLiteral("Bitte ec-Karte in das Lesegerät einführen"), body);
    prompt->setObjectName(QStringLiteral("Label1"));
    m_cancel = new QPushButton(QStringLiteral("&Abbrechen"), body);
    m_cancel->setObjectName(QStringLiteral("btn_cancel"));
    connect(m_cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    layout->addWidget(prompt);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    setCentralWidget(body);
    m_silence.setSingleShot(true);
    m_silence.setInterval(SilenceMs);
    connect(&m_silence, &QTimer::timeout, this, [this] { SwipeEnded(); });
    // The parser outlives the dialog, so characters left from an earlier swipe would otherwise run
    // into this one.
    GetECCardOnTheFlyParser().ResetBuffer();
}

bool TecForm::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == this) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            return KeyPressed(key->key(), key->text());
        }
        // The reader's key releases belong to the swipe too.
        if (event->type() == QEvent::KeyRelease && m_silence.isActive())
            return true;
    }
    return TQEVForm::eventFilter(watched, event);
}

bool TecForm::KeyPressed(int key, const QString& text)
{
    if (key == Qt::Key_Escape) {
        SetModalResult(mrCancel);
        return true;
    }
    m_cancel->setEnabled(false);
    TECCardOnTheFlyParser& parser = GetECCardOnTheFlyParser();
    // Only digits and line ends are kept: a key text of ";" adds nothing, yet it still restarts
    // the timer below.
    for (QChar c : text)
        if (c.isDigit() || c == u'\n' || c == u'\r')
            parser.AppendBuffer(c);
    m_silence.start();
    // Claiming the key keeps a line end sent by the reader from reaching the focused widget.
    return true;
}

void TecForm::SwipeEnded()
{
    m_silence.stop();
    TECCardOnTheFlyParser& parser = GetECCardOnTheFlyParser();
    parser.AppendBuffer(u'\r');
    // Without a card both strings stay empty and the result is still mrOk, so a caller has to look
    // at the strings.
    if (const std::unique_ptr<TECCardInfo> card = parser.GetEcCardInfo()) {
        m_bankNo = card->BankNo();
        m_accountNo = card->AccountNo();
    }
    SetModalResult(mrOk);
}
