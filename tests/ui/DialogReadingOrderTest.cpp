// Every dialog as a user meets it from the main window: Tab walks its controls in the order
// they are read on the screen (top to bottom, left to right), and Enter never deletes.

#include "PaymentWindowFixture.h"

#include "ui/FindReplaceDialogs.h"
#include "ui/blz.h"
#include "ui/history.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QWizard>

#include <algorithm>

namespace {

QString NameOf(const QWidget* widget)
{
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    return QString::fromLatin1(widget->metaObject()->className());
}

QRect Place(const QWidget* widget, const QWidget& dialog)
{
    return QRect(widget->mapTo(&dialog, QPoint(0, 0)), widget->size());
}

/// B is read before A: above it in the same column, or left of it in the same row.
bool ReadBefore(const QRect& b, const QRect& a)
{
    const bool sameColumn = b.left() < a.left() + a.width() && a.left() < b.left() + b.width();
    const bool sameRow = b.top() < a.top() + a.height() && a.top() < b.top() + b.height();
    return (sameColumn && b.top() + b.height() <= a.top()) || (sameRow && b.left() + b.width() <= a.left());
}

/// The controls Tab visits in Dialog once round, from the first one read.
QList<QWidget*> TabRound(QWidget& dialog, QStringList& faults)
{
    QList<QWidget*> visited;
    int unchanged = 0;
    for (int press = 0; press < 600; ++press) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !dialog.isAncestorOf(focus)) {
            faults << QStringLiteral("Tab verlässt den Dialog nach %1").arg(visited.isEmpty() ? "-" : NameOf(visited.last()));
            break;
        }
        if (!visited.isEmpty() && visited.last() == focus) {
            // An item view walks its cells first; a text box that takes Tab keeps it for good.
            if (++unchanged > 150) {
                faults << QStringLiteral("Tab bleibt in %1 hängen").arg(NameOf(focus));
                break;
            }
        } else if (visited.contains(focus)) {
            break;
        } else {
            unchanged = 0;
            visited << focus;
        }
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    // The round starts at the control read first: the topmost of those with nothing read
    // before them (a button beside a taller edit may stand higher and still be read later).
    const auto readFirst = [&](QWidget* widget) {
        return std::none_of(visited.begin(), visited.end(), [&](QWidget* other) {
            return ReadBefore(Place(other, dialog), Place(widget, dialog));
        });
    };
    const auto higher = [&dialog, &readFirst](QWidget* a, QWidget* b) {
        const QRect pa = Place(a, dialog);
        const QRect pb = Place(b, dialog);
        return std::tuple(!readFirst(a), pa.top(), pa.left()) < std::tuple(!readFirst(b), pb.top(), pb.left());
    };
    const auto first = std::min_element(visited.begin(), visited.end(), higher);
    if (first != visited.end())
        std::rotate(visited.begin(), first, visited.end());
    return visited;
}

/// What is wrong with Tab in Dialog as it is shown now: "<later> vor <earlier>" for each pair
/// that Tab visits against the reading order.
QStringList TabOrderFaults(QWidget& dialog)
{
    QStringList faults;
    if (!QApplication::focusWidget() || !dialog.isAncestorOf(QApplication::focusWidget()))
        QTest::keyClick(&dialog, Qt::Key_Tab);
    const QList<QWidget*> round = TabRound(dialog, faults);
    for (qsizetype earlier = 0; earlier < round.size(); ++earlier)
        for (qsizetype later = earlier + 1; later < round.size(); ++later)
            if (ReadBefore(Place(round[later], dialog), Place(round[earlier], dialog)))
                faults << NameOf(round[later]) + " vor " + NameOf(round[earlier]);
    return faults;
}

/// Captions the dialog cuts off: group boxes and labels narrower than their text.
QStringList CutCaptions(QWidget& dialog)
{
    QStringList cut;
    for (QGroupBox* box : dialog.findChildren<QGroupBox*>())
        if (box->isVisible() && box->width() < box->minimumSizeHint().width())
            cut << box->title();
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->isVisible() && !label->wordWrap() && !label->text().isEmpty()
            && label->width() < label->minimumSizeHint().width())
            cut << label->text();
    return cut;
}

/// Buttons that delete and still answer Enter.
QStringList DestructiveDefaults(QWidget& dialog)
{
    QStringList found;
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        const QString caption = button->text().remove(u'&');
        if (caption.contains("lösch", Qt::CaseInsensitive) && (button->isDefault() || button->autoDefault()))
            found << caption;
    }
    return found;
}

/// How many windows a walk has asked to open over the dialog in front.
int expectedOver = 0;

/// While a dialog is walked, a window that opens modally over it would wait for a user for
/// good: unless the walk asked for it, it fails the test with its title and is closed.
class NestedModalGuard
{
public:
    explicit NestedModalGuard(QWidget& dialog)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [&dialog, depth = expectedOver] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal != &dialog && modal->isVisible() && expectedOver == depth) {
                ADD_FAILURE() << "Fenster \"" << modal->windowTitle().toStdString() << "\" öffnet sich über \""
                              << dialog.windowTitle().toStdString() << '"';
                modal->close();
            }
        });
        m_timer.start(10);
    }

private:
    QTimer m_timer;
};

class DialogReadingOrderTest : public PaymentWindowTest
{
protected:
    /// Checks the dialog in front as it is now, under Name.
    void Check(QWidget& dialog, const QString& name)
    {
        NestedModalGuard guard(dialog);
        QTest::qWait(20);
        const QStringList faults = TabOrderFaults(dialog);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ": " << faults.join("; ").toStdString();
        const QStringList cut = CutCaptions(dialog);
        EXPECT_TRUE(cut.isEmpty()) << name.toStdString() << ": abgeschnitten: " << cut.join("; ").toStdString();
        const QStringList destructive = DestructiveDefaults(dialog);
        EXPECT_TRUE(destructive.isEmpty()) << name.toStdString() << ": " << destructive.join("; ").toStdString();
        ++checked;
    }
    int checked = 0;
};

TEST_F(DialogReadingOrderTest, SearchAndReplaceAreWalkedInReadingOrder)
{
    Show();
    TFindDialog find(form.get());
    TReplaceDialog replace(form.get());
    for (TFindDialog* dialog : std::initializer_list<TFindDialog*>{&find, &replace}) {
        dialog->Open();
        QApplication::setActiveWindow(dialog);
        QTest::keyClicks(dialog->SearchText(), "Anna");
        dialog->SearchText()->setFocus();
        Check(*dialog, dialog->windowTitle());
        dialog->close();
    }
    EXPECT_EQ(checked, 2);
}

TEST_F(DialogReadingOrderTest, NoButtonOfTheSettingsThatDeletesAnswersEnter)
{
    Show();
    modals.Then([](QWidget& dialog) {
        EXPECT_TRUE(DestructiveDefaults(dialog).isEmpty()) << DestructiveDefaults(dialog).join("; ").toStdString();
        EXPECT_TRUE(dialog.findChild<QPushButton*>("btn_ok")->isDefault());
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    form->Action("Einstellungen")->trigger();
}

/// Checks a dialog as it is shown now under the name of what the user sees there.
using PageCheck = std::function<void(QWidget& dialog, const QString& page)>;

void AsShown(QWidget& dialog, const PageCheck& check)
{
    check(dialog, dialog.windowTitle());
}

template <class T = QWidget>
T& Child(QWidget& dialog, const char* name)
{
    T* child = dialog.findChild<T*>(QString::fromLatin1(name));
    if (!child)
        throw std::runtime_error(std::string("kein ") + name);
    return *child;
}

/// Every page of the account wizard, each answer that shows more controls given once.
void AccountWizardPages(QWidget& dialog, const PageCheck& check)
{
    auto& wizard = static_cast<QWizard&>(dialog);
    check(dialog, "Name und Inhaber");
    Child<QLineEdit>(dialog, "EdAccountName").setText("Girokonto");
    Child<QLineEdit>(dialog, "EdOwnerName").setText("Max Mustermann");
    wizard.next();
    check(dialog, "Bankkontodaten");
    Child<QLineEdit>(dialog, "EdAccountNo").setText("532013000");
    Child<QLineEdit>(dialog, "EdBankCode").setText("37040044");
    wizard.next();
    check(dialog, "Homebanking, Nein");
    Child<QRadioButton>(dialog, "rb_HbciYes").setChecked(true);
    auto& types = Child<QComboBox>(dialog, "ComboHBCI");
    types.setCurrentIndex(types.count() - 1);
    check(dialog, "Homebanking, Ja");
    Child<QRadioButton>(dialog, "rb_HbciNo").setChecked(true);
    wizard.next();
    check(dialog, "SEPA, Nein");
    Child<QRadioButton>(dialog, "rb_SepaYes").setChecked(true);
    check(dialog, "SEPA, Ja");
}

/// Walks the window that Button opens modally over the dialog in front, then closes it.
void OverDialog(QAbstractButton& button, const PageCheck& check)
{
    QWidget* under = QApplication::activeModalWidget();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == under)
            return;
        poll.stop();
        check(*modal, modal->windowTitle());
        modal->close();
    });
    poll.start(10);
    ++expectedOver;
    button.click();
    --expectedOver;
}

void DataSourceOverImport(QWidget& dialog, const PageCheck& check)
{
    Child<QRadioButton>(dialog, "rdb_importdb").click();
    OverDialog(Child<QAbstractButton>(dialog, "btn_importdb"), check);
}

/// The online-banking contacts, from the settings of an account set up for online banking.
void ContactsOverSettings(QWidget& dialog, const PageCheck& check)
{
    OverDialog(Child<QAbstractButton>(dialog, "btn_extended"), check);
}

void SettingsPages(QWidget& dialog, const PageCheck& check)
{
    auto& pages = Child<QTabWidget>(dialog, "PageControl");
    for (int page = 0; page < pages.count(); ++page) {
        pages.setCurrentIndex(page);
        check(dialog, pages.tabText(page).remove(u'&'));
    }
}

struct DialogCase
{
    const char* name;
    /// The main window's action that opens it.
    const char* action;
    void (*pages)(QWidget& dialog, const PageCheck& check);
};

// "ec-Karte einlesen" is not walked: it takes every key as the card reader's.
const DialogCase DialogCases[] = {
    {"KontoAssistent", "ActionAccountWizard", AccountWizardPages},
    {"Einstellungen", "Einstellungen", SettingsPages},
    {"ImportAssistent", "ImportAction", AsShown},
    {"Vorlagen", "Vorlagen", AsShown},
    {"OffeneBuchungen", "ASaveDTA", AsShown},
    {"Bankleitzahlen", "ABLZ", AsShown},
    {"Buchungshistorie", "History", AsShown},
    {"Buchungsliste", "DruckListe", AsShown},
    {"Skonto", "ASkonto", AsShown},
    {"Ueberweisungsformulare", "ActionPrinting", AsShown},
    {"Info", "AAboutAction", AsShown},
    {"Datenquelle", "ImportAction", DataSourceOverImport},
    {"HBCIKontakte", "Einstellungen", ContactsOverSettings},
};

/// The history dialog over the window's data host, made once the window is.
class HistoryOfTheWindow final : public IHistoryDialog
{
public:
    explicit HistoryOfTheWindow(const std::unique_ptr<TMainDataHost>& host) : m_host(host) {}
    bool Available() const override { return true; }
    void Show() override { THistoryDialogService(*m_host).Show(); }

private:
    const std::unique_ptr<TMainDataHost>& m_host;
};

class EveryDialog : public DialogReadingOrderTest, public ::testing::WithParamInterface<DialogCase>
{
protected:
    EveryDialog()
    {
        services.BankCodeSearch = std::make_unique<TBLZSearchService>();
        services.History = std::make_unique<HistoryOfTheWindow>(host);
    }
    ~EveryDialog() override { TBLZForm::FreeInstance(); }
};

TEST_P(EveryDialog, IsWalkedByTabInReadingOrder)
{
    UseBank();
    GlobalOptions().KontoAktuell = "Online";
    GlobalOptions().SetPrinterName("PDF-Datei");
    AddBooking({{"KontoID", "Online"}, {"EmpfaengerName", "Anna"}, {"Betrag", 12.5}});
    Show();
    const DialogCase& dialog = GetParam();
    int pages = 0;
    modals.Then([&](QWidget& shown) {
        NestedModalGuard guard(shown);
        try {
            dialog.pages(shown, [&](QWidget& page, const QString& name) {
                Check(page, shown.windowTitle() + " / " + name);
                ++pages;
            });
        } catch (const std::exception& missing) {
            ADD_FAILURE() << missing.what();
        }
        shown.close();
    });
    form->Action(dialog.action)->trigger();
    EXPECT_GT(pages, 0) << dialog.name;
}

INSTANTIATE_TEST_SUITE_P(DialogReadingOrderTest, EveryDialog, ::testing::ValuesIn(DialogCases),
                         [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

} // namespace
