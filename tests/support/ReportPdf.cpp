/*
 * Renders reports into PDF files and gets text and word positions back by running pdftotext.
 * PdfWordLeft builds on PdfWordBox, which searches the output of PdfWordBoxes.
 */
#include "support/ReportPdf.h"

#include "platform/report/Report.h"
#include "platform/report/ReportRenderer.h"

#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>

namespace {

QString RunPdfToText(const QStringList& options, const QString& pdfPath)
{
    QProcess process;
    // The "-" in place of an output file sends the text to standard output.
    process.start(QStringLiteral("pdftotext"), options + QStringList{pdfPath, QStringLiteral("-")});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

QString PdfText(const QString& pdfPath)
{
    return RunPdfToText({QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")}, pdfPath);
}

QString PdfWordBoxes(const QString& pdfPath)
{
    return RunPdfToText({QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8")}, pdfPath);
}

QRectF PdfWordBox(const QString& pdfPath, const QString& word)
{
    // Captures 1 to 4 are the edges, capture 5 the word: xMin 50, yMin 70, xMax 90, yMax 82 give a
    // box at (50, 70), 40 wide and 12 high.
    static const QRegularExpression box(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    for (const QRegularExpressionMatch& match : box.globalMatch(PdfWordBoxes(pdfPath)))
        if (match.captured(5) == word)
            return QRectF(QPointF(match.captured(1).toDouble(), match.captured(2).toDouble()),
                          QPointF(match.captured(3).toDouble(), match.captured(4).toDouble()));
    return {};
}

double PdfWordLeft(const QString& pdfPath, const QString& word)
{
    const QRectF box = PdfWordBox(pdfPath, word);
    return box.isNull() ? -1 : box.left();
}

int RenderToPdf(const Report& report, const QString& pdfPath, std::vector<ReportOverflow>* overflows)
{
    QPdfWriter writer(pdfPath);
    // Set before rendering, as it fixes the device units: 600 per inch, so 72 points are 600
    // units.
    writer.setResolution(600);
    return ReportRenderer::Render(report, writer, overflows);
}
