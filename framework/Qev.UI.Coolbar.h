#pragma once
// TQevCoolBar: the band container of the main window's classic menu mode (the menu bar and
// the tool bar). A band is a control, a width and a break flag; a band with Break starts a
// new row, and the last band of a row takes the rest of the row. The layout can be written
// to and read from an options store. Main thread only; the bar does not own the controls'
// lifetime beyond Qt's parenting (they become its children).

#include "framework/Qev.GlobalOptions.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QVBoxLayout;

struct TCoolBand
{
    /// Null for an empty band.
    QPointer<QWidget> Control;
    /// 0: the control's own width.
    int Width = 0;
    bool Break = false;
};

class TQevCoolBar : public QWidget, public IQEVSerializable
{
    Q_OBJECT

public:
    explicit TQevCoolBar(QWidget* parent = nullptr);

    /// Appends a band with Control (may be null), which becomes a child of the bar.
    void AddBand(QWidget* control, int width = 0, bool newRow = false);
    int BandCount() const { return int(m_bands.size()); }
    const TCoolBand& Band(int index) const { return m_bands.at(size_t(index)); }
    /// Moves the band at From to position To and lays the bar out again.
    void MoveBand(int from, int to);
    void SetBandLayout(int index, int width, bool newRow);
    /// The first band whose control's object name equals Name, ignoring case; -1 when none.
    int GetBandByName(const QString& name) const;
    /// Places the bands in their rows.
    void AlignControls();

    // IQEVSerializable
    void Save(IOptionsReaderWriter& store, const QString& sectionName) override;
    void Load(IOptionsReaderWriter& store, const QString& sectionName) override;

private:
    std::vector<TCoolBand> m_bands;
    QVBoxLayout* m_rows = nullptr;
};
