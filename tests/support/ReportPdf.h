#pragma once
// Reports rendered into PDF files and read back as text with pdftotext (poppler-utils), so
// that tests check what a printout says and where, never a stored picture.

#include "platform/report/ReportRenderer.h"

#include <QRectF>
#include <QString>

class Report;

/// The PDF's text with its lines in order (pdftotext -layout).
QString PdfText(const QString& pdfPath);
/// The PDF's words with their boxes in points (pdftotext -bbox, XHTML).
QString PdfWordBoxes(const QString& pdfPath);
/// The box in points of the first word equal to `word`; a null rectangle when there is none.
QRectF PdfWordBox(const QString& pdfPath, const QString& word);
/// The left edge in points of the first word equal to `word`; -1 when there is none.
double PdfWordLeft(const QString& pdfPath, const QString& word);

/// Renders the report into pdfPath; the page count. Overflows as ReportRenderer::Render.
int RenderToPdf(const Report& report, const QString& pdfPath, std::vector<ReportOverflow>* overflows = nullptr);
