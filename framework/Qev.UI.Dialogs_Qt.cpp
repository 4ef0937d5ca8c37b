// The dialog service's Qt windows: message boxes, task dialogs and the file dialogs.

#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.UI.Dialogs_p.h"

#include "framework/Qev.UI.Form.h"
#include "framework/shell/QEVDialogs.h"
#include "platform/rtl/Application.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace {

// One button before it exists as a widget: ButtonsOf collects these, ChoiceBox::Add turns them
// into push buttons, and AnswerTakenNote reads captions from them without any window.
struct ButtonSpec
{
    QString Caption;
    // The role tells QMessageBox how to place the button and which one Escape may stand for; it
    // has no influence on the number returned.
    QMessageBox::ButtonRole Role;
    // The number the caller compares: an mr value, an ID value of the check box message, or 100
    // and up for custom task buttons.
    int Result;
};

// The ampersand in a caption marks the keyboard mnemonic. Abort and Cancel share the German word
// but not the result (3 against 2), so a caption cannot identify a button; Result must.
ButtonSpec MessageButton(TMsgDlgBtn button)
{
    switch (button) {
    case TMsgDlgBtn::mbYes: return {QStringLiteral("&Ja"), QMessageBox::YesRole, mrYes};
    case TMsgDlgBtn::mbNo: return {QStringLiteral("&Nein"), QMessageBox::NoRole, mrNo};
    case TMsgDlgBtn::mbOK: return {QStringLiteral("OK"), QMessageBox::AcceptRole, mrOk};
    case TMsgDlgBtn::mbCancel: return {QStringLiteral("Abbrechen"), QMessageBox::RejectRole, mrCancel};
    case TMsgDlgBtn::mbAbort: return {QStringLiteral("&Abbrechen"), QMessageBox::RejectRole, mrAbort};
    case TMsgDlgBtn::mbRetry: return {QStringLiteral("&Wiederholen"), QMessageBox::AcceptRole, mrRetry};
    case TMsgDlgBtn::mbIgnore: return {QStringLiteral("&Ignorieren"), QMessageBox::AcceptRole, mrIgnore};
    case TMsgDlgBtn::mbAll: return {QStringLiteral("&Alle"), QMessageBox::YesRole, mrAll};
    case TMsgDlgBtn::mbNoToAll: return {QStringLiteral("N&ein für alle"), QMessageBox::NoRole, mrNoToAll};
    case TMsgDlgBtn::mbYesToAll: return {QStringLiteral("Ja für a&lle"), QMessageBox::YesRole, mrYesToAll};
    case TMsgDlgBtn::mbHelp: return {QStringLiteral("&Hilfe"), QMessageBox::HelpRole, mrHelp};
    case TMsgDlgBtn::mbClose: return {QStringLiteral("&Schließen"), QMessageBox::RejectRole, mrClose};
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new enumerator lacks a case.
    return {QString(), QMessageBox::NoRole, mrNone};
}

// Goes through MessageButton so that a task dialog and a message dialog give the same caption and
// the same number for the same choice.
ButtonSpec CommonButton(TTaskDialogCommonButton button)
{
    switch (button) {
    case TTaskDialogCommonButton::cbOK: return MessageButton(TMsgDlgBtn::mbOK);
    case TTaskDialogCommonButton::cbYes: return MessageButton(TMsgDlgBtn::mbYes);
    case TTaskDialogCommonButton::cbNo: return MessageButton(TMsgDlgBtn::mbNo);
    case TTaskDialogCommonButton::cbCancel: return MessageButton(TMsgDlgBtn::mbCancel);
    case TTaskDialogCommonButton::cbRetry: return MessageButton(TMsgDlgBtn::mbRetry);
    case TTaskDialogCommonButton::cbClose: return MessageButton(TMsgDlgBtn::mbClose);
    }
    return {QString(), QMessageBox::NoRole, mrNone};
}

// Picks one of the fixed button groups. An unknown group falls back to a lone OK, so the box can
// still be answered.
QList<ButtonSpec> MessageBoxCheckButtons(unsigned buttonFlags)
{
    const ButtonSpec ok{QStringLiteral("OK"), QMessageBox::AcceptRole, IDOK};
    const ButtonSpec cancel{QStringLiteral("Abbrechen"), QMessageBox::RejectRole, IDCANCEL};
    const ButtonSpec yes{QStringLiteral("&Ja"), QMessageBox::YesRole, IDYES};
    const ButtonSpec no{QStringLiteral("&Nein"), QMessageBox::NoRole, IDNO};
    const ButtonSpec retry{QStringLiteral("&Wiederholen"), QMessageBox::AcceptRole, IDRETRY};
    // The low four bits hold the group and the icon sits above them: 0x34 gives 0x04, Yes and No,
    // whatever icon is combined with it.
    switch (buttonFlags & 0x0F) {
    case MB_OKCANCEL: return {ok, cancel};
    case MB_ABORTRETRYIGNORE:
        return {{QStringLiteral("&Abbrechen"), QMessageBox::RejectRole, IDABORT}, retry,
                {QStringLiteral("&Ignorieren"), QMessageBox::AcceptRole, IDIGNORE}};
    case MB_YESNOCANCEL: return {yes, no, cancel};
    case MB_YESNO: return {yes, no};
    case MB_RETRYCANCEL: return {retry, cancel};
    default: return {ok};
    }
}

// ButtonsOf walks this array and tests the request's set against it, so the array fixes the order
// in which buttons are added. A button missing here would not appear even when requested.
const TMsgDlgBtn AllMessageButtons[] = {
    TMsgDlgBtn::mbYes,   TMsgDlgBtn::mbNo,      TMsgDlgBtn::mbOK,       TMsgDlgBtn::mbCancel,
    TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry,   TMsgDlgBtn::mbIgnore,   TMsgDlgBtn::mbAll,
    TMsgDlgBtn::mbNoToAll, TMsgDlgBtn::mbYesToAll, TMsgDlgBtn::mbHelp, TMsgDlgBtn::mbClose,
};

// Plays the same part for task dialogs: a new common button needs an entry here as well as a case
// in CommonButton.
const TTaskDialogCommonButton AllCommonButtons[] = {
    TTaskDialogCommonButton::cbOK,     TTaskDialogCommonButton::cbYes,   TTaskDialogCommonButton::cbNo,
    TTaskDialogCommonButton::cbCancel, TTaskDialogCommonButton::cbRetry, TTaskDialogCommonButton::cbClose,
};

/// The buttons of a message, a check box message or a task dialog, in the order shown.
QList<ButtonSpec> ButtonsOf(const TDialogRequest& request)
{
    QList<ButtonSpec> buttons;
    switch (request.Kind) {
    case TDialogKind::MessageDialog:
        for (TMsgDlgBtn button : AllMessageButtons)
            if (request.Buttons.Contains(button))
                buttons << MessageButton(button);
        break;
    case TDialogKind::MessageBoxCheck: buttons = MessageBoxCheckButtons(request.ButtonFlags); break;
    case TDialogKind::TaskDialog:
        for (TTaskDialogCommonButton button : AllCommonButtons)
            if (request.CommonButtons.Contains(button))
                buttons << CommonButton(button);
        // Custom buttons follow the common ones and are numbered by position: the third one, i =
        // 2, answers 102. Reordering the caller's list therefore changes the meaning of the
        // answers.
        for (int i = 0; i < request.CustomButtons.size(); ++i)
            buttons << ButtonSpec{request.CustomButtons[i], QMessageBox::ActionRole, TaskDialogFirstCustomButton + i};
        break;
    // File and folder windows bring their own buttons, so their list stays empty.
    case TDialogKind::OpenDialog:
    case TDialogKind::SaveDialog:
    case TDialogKind::FolderDialog: break;
    }
    return buttons;
}

} // namespace

namespace DialogsParts {

// Builds the sentence that says which button was assumed when no window could be shown. It uses
// the same ButtonsOf list as the real windows, so caption and number agree with what a user would
// have seen.
QString AnswerTakenNote(const TDialogRequest& request, const TDialogAnswer& answer)
{
    const QList<ButtonSpec> buttons = ButtonsOf(request);
    // With fewer than two buttons there was no choice to report, and file and folder requests,
    // which have no list, end here too.
    if (buttons.size() < 2)
        return {};
    QString caption;
    // Looks the answer up by number and drops the mnemonic mark: result 6 in a Yes/No question
    // turns "&Ja" into "Ja". If no button has that number, the quotes stay empty.
    for (const ButtonSpec& button : buttons)
        if (button.Result == answer.ModalResult)
            caption = QString(button.Caption).remove(u'&');
    return QStringLiteral("Ohne Fenster kann niemand antworten; angenommen wurde „%1“.\n").arg(caption);
}

} // namespace DialogsParts

namespace {

QMessageBox::Icon IconOf(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    case TMsgDlgType::mtCustom: break;
    }
    return QMessageBox::NoIcon;
}

// QMessageBox has no shield icon, so tiShield shares the warning sign; tiBlank and tiNotUsed show
// none.
QMessageBox::Icon IconOf(TTaskDialogIcon icon)
{
    switch (icon) {
    case TTaskDialogIcon::tiWarning:
    case TTaskDialogIcon::tiShield: return QMessageBox::Warning;
    case TTaskDialogIcon::tiQuestion: return QMessageBox::Question;
    case TTaskDialogIcon::tiError: return QMessageBox::Critical;
    case TTaskDialogIcon::tiInformation: return QMessageBox::Information;
    case TTaskDialogIcon::tiBlank:
    case TTaskDialogIcon::tiNotUsed: break;
    }
    return QMessageBox::NoIcon;
}

// Only bits 4 to 7 count, the counterpart of the button mask: 0x34 gives 0x30, the warning icon.
// Zero or an unknown value shows no icon.
QMessageBox::Icon IconOfFlags(unsigned iconFlags)
{
    switch (iconFlags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

/// Keeps a dialog open against Escape and the window's close button.
class CancelBlocker final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning true swallows the key before QMessageBox can treat it as a click on its escape
        // button.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return true;
        // Spontaneous means that the close came from the window system, such as the title bar
        // button. A close requested by the program passes, so the dialog can still be ended in
        // code.
        if (event->type() == QEvent::Close && event->spontaneous()) {
            // A close event starts out accepted; without ignore() the window would close although
            // the filter has stopped the event.
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

/// A QMessageBox whose buttons answer the numbers callers compare.
class ChoiceBox
{
public:
    // The active window becomes the parent, which keeps the box in front of it; with no active
    // window the box stands alone.
    ChoiceBox(const QString& caption, QMessageBox::Icon icon)
        : m_box(QApplication::activeWindow())
    {
        m_box.setWindowTitle(caption);
        m_box.setIcon(icon);
        // Without this Qt would guess the format, and a message containing something like "<b>"
        // would be shown as markup instead of literally.
        m_box.setTextFormat(Qt::PlainText);
    }

    QMessageBox& Box() { return m_box; }

    // The box owns the button; the table only remembers which number it stands for. Buttons added
    // directly through Box() would be unknown to MakeDefault and Run.
    QAbstractButton* Add(const ButtonSpec& spec)
    {
        QPushButton* button = m_box.addButton(spec.Caption, spec.Role);
        m_results.insert(button, spec.Result);
        return button;
    }

    // Finds the button by its result, not by position. A number no button has, such as 0, changes
    // nothing and leaves the default to Qt.
    void MakeDefault(int result)
    {
        for (auto it = m_results.cbegin(); it != m_results.cend(); ++it)
            if (it.value() == result)
                m_box.setDefaultButton(static_cast<QPushButton*>(it.key()));
    }

    // The check box belongs to the message box, so the returned pointer is good only as long as
    // this ChoiceBox lives; callers read it after Run and before returning.
    QCheckBox* AddCheckBox(const QString& text, bool checked)
    {
        auto* box = new QCheckBox(text, &m_box);
        box->setChecked(checked);
        m_box.setCheckBox(box);
        return box;
    }

    // Blocks until the box closes, then translates the clicked button. Escape counts as a click on
    // the escape button Qt has detected, so a box with OK alone answers mrOk and not whenClosed.
    int Run(int whenClosed)
    {
        m_box.exec();
        // whenClosed covers a null button and one missing from the table, for instance the OK that
        // Qt adds by itself when no button was requested.
        return m_results.value(m_box.clickedButton(), whenClosed);
    }

private:
    QMessageBox m_box;
    QHash<QAbstractButton*, int> m_results;
};


// The window caption is the application's title; the request's own title goes into the text area.
// ButtonsOf supplies the buttons, and a box closed without a known button counts as Cancel.
TDialogAnswer PresentMessageDialog(const TDialogRequest& request)
{
    ChoiceBox choice(Application().Title(), IconOf(request.DlgType));
    // The title is the heading, the message its explanation.
    if (request.Title.isEmpty()) {
        choice.Box().setText(request.Text);
    } else {
        choice.Box().setText(request.Title);
        choice.Box().setInformativeText(request.Text);
    }
    for (const ButtonSpec& button : ButtonsOf(request))
        choice.Add(button);
    // mbOK is also the request's initial value, so it is taken as "nothing special" and Qt picks
    // the default button. For mbNo, ModalResultOf gives 7, and MakeDefault finds the button by
    // that.
    if (request.DefaultButton != TMsgDlgBtn::mbOK)
        choice.MakeDefault(ModalResultOf(request.DefaultButton));
    TDialogAnswer answer;
    answer.ModalResult = choice.Run(mrCancel);
    return answer;
}

// Differs from the message dialog in taking icon and buttons from flag words and in answering ID
// numbers.
TDialogAnswer PresentMessageBoxCheck(const TDialogRequest& request)
{
    ChoiceBox choice(Application().Title(), IconOfFlags(request.IconFlags));
    choice.Box().setText(request.Text);
    for (const ButtonSpec& button : ButtonsOf(request))
        choice.Add(button);
    // Starts unchecked whatever VerificationChecked in the request says; the final state travels
    // back in the answer.
    QCheckBox* box = choice.AddCheckBox(request.VerificationText, false);
    TDialogAnswer answer;
    answer.ModalResult = choice.Run(IDCANCEL);
    answer.VerificationChecked = box->isChecked();
    return answer;
}

// The only message kind that can refuse to be dismissed and that can have custom buttons. The
// check box is optional here.
TDialogAnswer PresentTaskDialog(const TDialogRequest& request)
{
    ChoiceBox choice(Application().Title(), IconOf(request.Icon));
    choice.Box().setText(request.Text);
    for (const ButtonSpec& button : ButtonsOf(request))
        choice.Add(button);
    // DefaultTaskButton is a result number, not an index: 101 selects the second custom button, 6
    // selects Yes.
    choice.MakeDefault(request.DefaultTaskButton);
    QCheckBox* box = request.VerificationText.isEmpty()
                         ? nullptr
                         : choice.AddCheckBox(request.VerificationText, request.VerificationChecked);
    // Declared outside the condition because the filter must live until Run has returned.
    CancelBlocker blocker;
    if (!request.AllowCancel)
        choice.Box().installEventFilter(&blocker);
    TDialogAnswer answer;
    answer.ModalResult = choice.Run(mrCancel);
    // Without a check box the caller's value comes back unchanged, so passing it in and out by
    // reference loses nothing.
    answer.VerificationChecked = box ? box->isChecked() : request.VerificationChecked;
    return answer;
}

/// The row below the file list that holds the two check boxes.
class CheckBoxPanel final : public QWidget
{
public:
    // The boxes are children without a layout manager; Relayout positions them by hand.
    explicit CheckBoxPanel(const TDialogRequest& request)
        : m_box1(new QCheckBox(request.CheckBoxCaption1, this))
        , m_box2(new QCheckBox(request.CheckBoxCaption2, this))
    {
        m_box1->setChecked(request.Checked1);
        m_box2->setChecked(request.Checked2);
        // Two rows of 17 pixels. Having no layout, the panel gives the dialog's grid no size of
        // its own to go by, so the room must be demanded here.
        setMinimumHeight(34);
        Relayout();
    }

    bool Checked1() const { return m_box1->isChecked(); }
    bool Checked2() const { return m_box2->isChecked(); }

protected:
    // The final width is known only once the dialog lays itself out, so the boxes are placed again
    // on each resize.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        Relayout();
    }

private:
    // Takes the captions back from the boxes and lets the shared layout function decide visibility
    // as well as place. A panel 600 wide gives boxes 485 wide, starting at 100 and ending 15
    // before the right edge.
    void Relayout()
    {
        const TCheckBoxLayout layout = LayoutOpenDialogCheckBoxes(
            m_box1->text(), m_box2->text(), OpenDialogCheckBoxWidth(width()));
        Apply(m_box1, layout.Box1);
        Apply(m_box2, layout.Box2);
    }

    static void Apply(QCheckBox* box, const TCheckBoxGeometry& geometry)
    {
        box->setGeometry(geometry.Bounds);
        box->setVisible(geometry.Visible);
    }

    QCheckBox* m_box1;
    QCheckBox* m_box2;
};

// The settings open and save dialogs have in common, applied before the dialog runs.
void ApplyOptions(QFileDialog& dialog, const TDialogRequest& request)
{
    // Qt's own dialog is needed because PresentOpenDialog inserts its panel into the dialog's grid
    // layout, which a native window does not offer. Save dialogs get the same window.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontResolveSymlinks, request.Options.Contains(TOpenOption::ofNoDereferenceLinks));
    // Both "txt" and ".txt" are accepted and give "txt".
    const QString suffix = request.DefaultExt.startsWith(u'.') ? request.DefaultExt.mid(1) : request.DefaultExt;
    // "*" and ".*" mean any extension; as a suffix they would be appended literally to the typed
    // name.
    if (suffix != QLatin1String("*"))
        dialog.setDefaultSuffix(suffix);
    if (!request.OkCaption.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, request.OkCaption);
    if (!request.FileName.isEmpty())
        dialog.selectFile(request.FileName);
}

TDialogAnswer PresentSaveDialog(const TDialogRequest& request)
{
    QFileDialog dialog(QApplication::activeWindow(), request.Title, request.InitialDir,
                       VclFilterToQtFilter(request.Filter));
    ApplyOptions(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A save target need not exist yet, so any name is accepted.
    dialog.setFileMode(QFileDialog::AnyFile);
    // The two options have opposite senses, hence the negation: a request without
    // ofOverwritePrompt, as in DefaultOpenOptions, replaces an existing file without asking.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.Options.Contains(TOpenOption::ofOverwritePrompt));
    TDialogAnswer answer;
    answer.ModalResult = dialog.exec() == QDialog::Accepted ? mrOk : mrCancel;
    // Files stays empty after a cancel, so callers must look at ModalResult first.
    if (answer.ModalResult == mrOk)
        answer.Files = dialog.selectedFiles();
    return answer;
}

TDialogAnswer PresentOpenDialog(const TDialogRequest& request)
{
    QFileDialog dialog(QApplication::activeWindow(), request.Title, request.InitialDir,
                       VclFilterToQtFilter(request.Filter));
    ApplyOptions(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Both modes insist on existing files; they differ only in how many may be chosen.
    dialog.setFileMode(request.MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    auto* panel = new CheckBoxPanel(request);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(panel, grid->rowCount(), 0, 1, grid->columnCount());
    TDialogAnswer answer;
    answer.ModalResult = dialog.exec() == QDialog::Accepted ? mrOk : mrCancel;
    if (answer.ModalResult == mrOk)
        answer.Files = dialog.selectedFiles();
    // Read on cancel too, and while the dialog, which owns the panel, still exists.
    answer.Checked1 = panel->Checked1();
    answer.Checked2 = panel->Checked2();
    return answer;
}

// Tells whether a box should be seen at all. The names "CheckBox1" and "CheckBox2" count as no
// caption, for either box.
bool HasOwnCaption(const QString& caption)
{
    return !caption.isEmpty() && caption != QLatin1String("CheckBox1") && caption != QLatin1String("CheckBox2");
}

constexpr int CheckBoxDefaultLeft = 100;
constexpr int CheckBoxHeight = 17;
constexpr int BottomPanelDesignWidth = 204;

} // namespace

// Each window runs its own event loop and blocks until the user has answered. The switch has no
// default, so the final return serves only a value outside the enumeration.
TDialogAnswer TQtDialogPresenter::Present(const TDialogRequest& request)
{
    switch (request.Kind) {
    case TDialogKind::MessageDialog: return PresentMessageDialog(request);
    case TDialogKind::MessageBoxCheck: return PresentMessageBoxCheck(request);
    case TDialogKind::TaskDialog: return PresentTaskDialog(request);
    case TDialogKind::OpenDialog: return PresentOpenDialog(request);
    case TDialogKind::SaveDialog: return PresentSaveDialog(request);
    case TDialogKind::FolderDialog: return PresentFolderDialog(request);
    }
    return DefaultAnswer(request);
}

// ---- open dialogs ---------------------------------------------------------------------

QString VclFilterToQtFilter(const QString& vclFilter)
{
    // Matches one bracket group at the very end: "Bilder (alt) (*.bmp)" keeps "(alt)". Qt wants
    // the patterns in that place, and they would otherwise stand there twice.
    static const QRegularExpression ownPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    const QStringList parts = vclFilter.split(u'|');
    QStringList entries;
    // Parts come in pairs of caption and patterns. A last caption without patterns is dropped, and
    // an empty filter splits into one part, which yields an empty result.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString caption = parts[i].trimmed();
        caption.remove(ownPatterns);
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            const QString trimmed = pattern.trimmed();
            patterns << (trimmed == QLatin1String("*.*") ? QStringLiteral("*") : trimmed);
        }
        // "Text (*.a; *.b)|*.a;*.b" becomes "Text (*.a *.b)": the caption loses its bracket, and
        // the patterns are joined by spaces as Qt expects.
        entries << caption + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return entries.join(QStringLiteral(";;"));
}

// Pure calculation, used both by the panel in the window and by the component's own Layout().
TCheckBoxLayout LayoutOpenDialogCheckBoxes(const QString& caption1, const QString& caption2, int boxWidth)
{
    TCheckBoxLayout layout;
    layout.Box1.Visible = HasOwnCaption(caption1);
    layout.Box2.Visible = HasOwnCaption(caption2);
    const bool both = layout.Box1.Visible && layout.Box2.Visible;
    // Two boxes stack without a gap, 0 to 17 and 17 to 34, filling the panel's minimum height; a
    // single one sits at 5. A hidden box gets bounds too, so its left edge and width stay usable.
    layout.Box1.Bounds = QRect(CheckBoxDefaultLeft, both ? 0 : 5, boxWidth, CheckBoxHeight);
    layout.Box2.Bounds = QRect(CheckBoxDefaultLeft, both ? 17 : 5, boxWidth, CheckBoxHeight);
    return layout;
}

int OpenDialogCheckBoxWidth(int panelWidth)
{
    // 115 is the left offset of 100 plus 15 pixels kept free on the right.
    return panelWidth - 115;
}

TQEVCustomOpenDialog::TQEVCustomOpenDialog(QObject* owner)
    : QObject(owner)
{
}

// MakeRequest and TakeAnswer are virtual, so a derived dialog adds its own fields without
// overriding this. TakeAnswer runs after a cancel as well and must decide for itself what to keep.
bool TQEVCustomOpenDialog::Execute()
{
    const TDialogAnswer answer = TDialog::Ask(MakeRequest());
    TakeAnswer(answer);
    return answer.ModalResult == mrOk;
}

// Fields not set here, such as Options and DefaultExt, keep the request's initial values.
TDialogRequest TQEVCustomOpenDialog::MakeRequest() const
{
    TDialogRequest request;
    request.Kind = TDialogKind::OpenDialog;
    request.Title = m_title;
    request.Filter = m_filter;
    request.InitialDir = m_initialDir;
    request.FileName = m_fileName;
    request.MultiSelect = m_multiSelect;
    return request;
}

void TQEVCustomOpenDialog::TakeAnswer(const TDialogAnswer& answer)
{
    // After a cancel the earlier file name and list stay as they were.
    if (answer.ModalResult != mrOk)
        return;
    m_files = answer.Files;
    // The first file also becomes the preselected name of the next Execute; an empty list gives an
    // empty name.
    m_fileName = m_files.value(0);
}

TQEVCheckBoxOpenDialog::TQEVCheckBoxOpenDialog(QObject* owner)
    : TQEVCustomOpenDialog(owner)
    , m_boxWidth(BottomPanelDesignWidth)
{
    // Needs m_boxWidth, which is set just before. With both captions still empty, both boxes start
    // out hidden.
    Relayout();
}

void TQEVCheckBoxOpenDialog::SetCheckBoxCaption1(const QString& value)
{
    m_caption1 = value;
    Relayout();
}

void TQEVCheckBoxOpenDialog::SetCheckBoxCaption2(const QString& value)
{
    m_caption2 = value;
    Relayout();
}

// With the design width of 204, a value of 50 puts box 1 at 50 and box 2 at 50 + 204 + 25 = 279.
// Tops and sizes stay.
void TQEVCheckBoxOpenDialog::SetCheckBoxLeft(int value)
{
    m_layout.Box1.Bounds.moveLeft(value);
    m_layout.Box2.Bounds.moveLeft(value + m_layout.Box1.Bounds.width() + 25);
}

// Recomputes both boxes because one caption affects the other's top: giving box 2 a caption moves
// a visible box 1 from 5 to 0.
void TQEVCheckBoxOpenDialog::Relayout()
{
    m_layout = LayoutOpenDialogCheckBoxes(m_caption1, m_caption2, m_boxWidth);
}

TDialogRequest TQEVCheckBoxOpenDialog::MakeRequest() const
{
    // The base fills in the file fields first; only the check box fields are added.
    TDialogRequest request = TQEVCustomOpenDialog::MakeRequest();
    request.CheckBoxCaption1 = m_caption1;
    request.CheckBoxCaption2 = m_caption2;
    request.Checked1 = m_checked1;
    request.Checked2 = m_checked2;
    return request;
}

void TQEVCheckBoxOpenDialog::TakeAnswer(const TDialogAnswer& answer)
{
    TQEVCustomOpenDialog::TakeAnswer(answer);
    // Taken over even after a cancel, unlike the files. A presenter must therefore fill both flags
    // in every answer, or they fall back to false here.
    m_checked1 = answer.Checked1;
    m_checked2 = answer.Checked2;
}
