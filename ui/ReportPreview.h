#pragma once
// The program's way to print a report: a print preview over a printer of the printer
// list; printed only when the user prints from the preview. Main thread only.

#include "ui/core/Printing.h"

class QWidget;

class TReportPreview final : public IReportOutput
{
public:
    explicit TReportPreview(QWidget* parent) : m_parent(parent) {}
    bool Print(Report& report, const QString& printerName, int copies) override;

private:
    QWidget* m_parent;
};
