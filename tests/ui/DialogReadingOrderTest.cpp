// Every dialog as a user meets it from the main window: Tab walks its controls in the order
// they are read on the screen (top to bottom, left to right), and Enter never deletes.

#include "PaymentWindowFixture.h"

#include "ui/FindReplaceDialogs.h"

#include <QAbstractButton>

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
    const auto first = std::min_element(visited.begin(), visited.end(), [&dialog](QWidget* a, QWidget* b) {
        const QRect pa = Place(a, dialog);
        const QRect pb = Place(b, dialog);
        return std::pair(pa.top(), pa.left()) < std::pair(pb.top(), pb.left());
    });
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

class DialogReadingOrderTest : public PaymentWindowTest
{
protected:
    /// Checks the dialog in front as it is now, under Name.
    void Check(QWidget& dialog, const QString& name)
    {
        QTest::qWait(20);
        const QStringList faults = TabOrderFaults(dialog);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ": " << faults.join("; ").toStdString();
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

} // namespace
