/*
 * Keeps an ordered list of bands and builds nested layouts from it: a vertical one holding a
 * horizontal one per row. Methods that change the list end in AlignControls, which discards the
 * old rows and makes new ones, so the list alone decides the arrangement. Load finds bands by
 * their controls' object names, so the controls must be added and named before it runs.
 */
#include "framework/Qev.UI.Coolbar.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

QString BandSection(int index)
{
    return QStringLiteral("Bands%1").arg(index);
}

// Deleting an item frees only the layout's entry for a widget; the widget itself lives on as a
// child of the bar and can be placed again.
void ClearLayout(QLayout& layout)
{
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QLayout* child = item->layout())
            ClearLayout(*child);
        delete item;
    }
}

} // namespace

TQevCoolBar::TQevCoolBar(QWidget* parent) : QWidget(parent), m_rows(new QVBoxLayout(this))
{
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
}

void TQevCoolBar::AddBand(QWidget* control, int width, bool newRow)
{
    if (control)
        control->setParent(this);
    m_bands.push_back({control, width, newRow});
    AlignControls();
}

void TQevCoolBar::MoveBand(int from, int to)
{
    const TCoolBand band = m_bands.at(size_t(from));
    m_bands.erase(m_bands.begin() + from);
    // The target counts in the list after the removal: with A, B, C, MoveBand(0, 2) gives B, C, A.
    m_bands.insert(m_bands.begin() + to, band);
    AlignControls();
}

void TQevCoolBar::SetBandLayout(int index, int width, bool newRow)
{
    m_bands.at(size_t(index)).Width = width;
    m_bands.at(size_t(index)).Break = newRow;
    AlignControls();
}

int TQevCoolBar::GetBandByName(const QString& name) const
{
    for (size_t index = 0; index < m_bands.size(); ++index) {
        const QWidget* control = m_bands[index].Control;
        if (control && control->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return int(index);
    }
    return -1;
}

void TQevCoolBar::AlignControls()
{
    ClearLayout(*m_rows);
    QHBoxLayout* row = nullptr;
    for (size_t index = 0; index < m_bands.size(); ++index) {
        const TCoolBand& band = m_bands[index];
        if (!row || band.Break) {
            row = new QHBoxLayout;
            row->setSpacing(0);
            m_rows->addLayout(row);
        }
        if (!band.Control)
            continue;
        // With A, B and C where only C has Break, A is not stretched, while B and C each end a row
        // and are.
        const bool lastOfRow = index + 1 == m_bands.size() || m_bands[index + 1].Break;
        if (lastOfRow) {
            // Lifts a fixed width set while the band was not the last of its row; with it the
            // control could not stretch.
            band.Control->setMinimumWidth(0);
            band.Control->setMaximumWidth(QWIDGETSIZE_MAX);
            row->addWidget(band.Control, 1);
        } else {
            if (band.Width > 0)
                band.Control->setFixedWidth(band.Width);
            row->addWidget(band.Control, 0);
        }
    }
}

void TQevCoolBar::Save(IOptionsReaderWriter& store, const QString& sectionName)
{
    if (!sectionName.isEmpty())
        store.OpenSection(sectionName, true);
    store.WriteClassName(QStringLiteral("TQevCoolBar"));
    store.EraseSection();
    for (size_t index = 0; index < m_bands.size(); ++index) {
        const TCoolBand& band = m_bands[index];
        store.OpenSection(BandSection(int(index)), true);
        store.WriteString(QStringLiteral("Name"), band.Control ? band.Control->objectName() : QString());
        store.WriteInteger(QStringLiteral("Width"), band.Control ? band.Control->width() : band.Width);
        store.WriteBool(QStringLiteral("Break"), band.Break);
        store.CloseSection();
    }
    if (!sectionName.isEmpty())
        store.CloseSection();
}

void TQevCoolBar::Load(IOptionsReaderWriter& store, const QString& sectionName)
{
    if (!sectionName.isEmpty() && !store.OpenSection(sectionName, false))
        return;
    for (int index = 0; index < BandCount(); ++index) {
        if (!store.OpenSection(BandSection(index), false))
            continue;
        const int found = GetBandByName(store.ReadString(QStringLiteral("Name"), QString()));
        if (found >= 0) {
            // The band moves to its stored place: with Menu, Tools in the list and Tools stored in
            // Bands0, the first pass gives Tools, Menu. Values missing from the store keep the
            // band's present ones.
            TCoolBand band = m_bands[size_t(found)];
            m_bands.erase(m_bands.begin() + found);
            band.Width = store.ReadInteger(QStringLiteral("Width"), band.Width);
            band.Break = store.ReadBool(QStringLiteral("Break"), band.Break);
            m_bands.insert(m_bands.begin() + index, band);
        }
        store.CloseSection();
    }
    if (!sectionName.isEmpty())
        store.CloseSection();
    AlignControls();
}
