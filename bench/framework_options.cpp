// Load and Save of an options file with 40 options and six window placements.

#include "framework/Qev.GlobalOptions.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Forty properties, ten each of QString, int, bool and double in turn, with the running number in
// the name. MEMBER ties each one to the public field of the same name, so it can be read and
// written through Qt's meta-object. A property and its field must be changed together. As the
// class is defined in a source file, the moc output has to be included at the end.
class TBenchOptions : public TQevGlobalOptions
{
    Q_OBJECT
    Q_PROPERTY(QString Text0 MEMBER Text0)
    Q_PROPERTY(int Number1 MEMBER Number1)
    Q_PROPERTY(bool Flag2 MEMBER Flag2)
    Q_PROPERTY(double Ratio3 MEMBER Ratio3)
    Q_PROPERTY(QString Text4 MEMBER Text4)
    Q_PROPERTY(int Number5 MEMBER Number5)
    Q_PROPERTY(bool Flag6 MEMBER Flag6)
    Q_PROPERTY(double Ratio7 MEMBER Ratio7)
    Q_PROPERTY(QString Text8 MEMBER Text8)
    Q_PROPERTY(int Number9 MEMBER Number9)
    Q_PROPERTY(bool Flag10 MEMBER Flag10)
    Q_PROPERTY(double Ratio11 MEMBER Ratio11)
    Q_PROPERTY(QString Text12 MEMBER Text12)
    Q_PROPERTY(int Number13 MEMBER Number13)
    Q_PROPERTY(bool Flag14 MEMBER Flag14)
    Q_PROPERTY(double Ratio15 MEMBER Ratio15)
    Q_PROPERTY(QString Text16 MEMBER Text16)
    Q_PROPERTY(int Number17 MEMBER Number17)
    Q_PROPERTY(bool Flag18 MEMBER Flag18)
    Q_PROPERTY(double Ratio19 MEMBER Ratio19)
    Q_PROPERTY(QString Text20 MEMBER Text20)
    Q_PROPERTY(int Number21 MEMBER Number21)
    Q_PROPERTY(bool Flag22 MEMBER Flag22)
    Q_PROPERTY(double Ratio23 MEMBER Ratio23)
    Q_PROPERTY(QString Text24 MEMBER Text24)
    Q_PROPERTY(int Number25 MEMBER Number25)
    Q_PROPERTY(bool Flag26 MEMBER Flag26)
    Q_PROPERTY(double Ratio27 MEMBER Ratio27)
    Q_PROPERTY(QString Text28 MEMBER Text28)
    Q_PROPERTY(int Number29 MEMBER Number29)
    Q_PROPERTY(bool Flag30 MEMBER Flag30)
    Q_PROPERTY(double Ratio31 MEMBER Ratio31)
    Q_PROPERTY(QString Text32 MEMBER Text32)
    Q_PROPERTY(int Number33 MEMBER Number33)
    Q_PROPERTY(bool Flag34 MEMBER Flag34)
    Q_PROPERTY(double Ratio35 MEMBER Ratio35)
    Q_PROPERTY(QString Text36 MEMBER Text36)
    Q_PROPERTY(int Number37 MEMBER Number37)
    Q_PROPERTY(bool Flag38 MEMBER Flag38)
    Q_PROPERTY(double Ratio39 MEMBER Ratio39)

public:
    using TQevGlobalOptions::TQevGlobalOptions;
    // The initializers give every new object the same contents, so each Save starts from equal
    // values and runs can be compared.
    QString Text0 = QStringLiteral("value");
    int Number1 = 42;
    bool Flag2 = true;
    // 0.25 has an exact binary form, so turning it into text and back loses nothing.
    double Ratio3 = 0.25;
    QString Text4 = QStringLiteral("value");
    int Number5 = 42;
    bool Flag6 = true;
    double Ratio7 = 0.25;
    QString Text8 = QStringLiteral("value");
    int Number9 = 42;
    bool Flag10 = true;
    double Ratio11 = 0.25;
    QString Text12 = QStringLiteral("value");
    int Number13 = 42;
    bool Flag14 = true;
    double Ratio15 = 0.25;
    QString Text16 = QStringLiteral("value");
    int Number17 = 42;
    bool Flag18 = true;
    double Ratio19 = 0.25;
    QString Text20 = QStringLiteral("value");
    int Number21 = 42;
    bool Flag22 = true;
    double Ratio23 = 0.25;
    QString Text24 = QStringLiteral("value");
    int Number25 = 42;
    bool Flag26 = true;
    double Ratio27 = 0.25;
    QString Text28 = QStringLiteral("value");
    int Number29 = 42;
    bool Flag30 = true;
    double Ratio31 = 0.25;
    QString Text32 = QStringLiteral("value");
    int Number33 = 42;
    bool Flag34 = true;
    double Ratio35 = 0.25;
    QString Text36 = QStringLiteral("value");
    int Number37 = 42;
    bool Flag38 = true;
    double Ratio39 = 0.25;
};

// Key prefixes, one per window. They are joined to the rest without a separator, as in
// "TMainFormWindowPlacement.flags". With six keys for each of the six names, the placements add 36
// entries to the forty options.
const QStringList Forms = {"TMainForm", "TSettingsForm", "THistoryForm",
                           "TTemplatesForm", "TTransferForm", "TBankCodeForm"};

// Sets the entries on the options object; both benchmarks call Save afterwards to bring them into
// the file. Repeated calls use the same keys and values, so the number of entries does not grow
// from one iteration to the next.
void WritePlacements(TQevGlobalOptions& options)
{
    for (const QString& form : Forms) {
        options.WriteInteger(form + "WindowPlacement.length", 44);
        options.WriteInteger(form + "WindowPlacement.flags", 0);
        options.WriteInteger(form + "WindowPlacement.showCmd", 1);
        options.WritePoint(form + "WindowPlacement.ptMinPosition", QPoint(-1, -1));
        options.WritePoint(form + "WindowPlacement.ptMaxPosition", QPoint(-1, -1));
        // QRect takes left, top, width and height, so this one covers x from 100 to 899 and y from
        // 100 to 699.
        options.WriteRect(form + "WindowPlacement.rcNormalPosition", QRect(100, 100, 800, 600));
    }
}

// Reads three of the six keys per window, one of each kind: integer, point and rectangle. The
// defaults differ from what WritePlacements stored, for example 0 against 1 for showCmd, so a
// missing entry would give another value. DoNotOptimize keeps the results from being discarded as
// unused.
void ReadPlacements(TQevGlobalOptions& options)
{
    for (const QString& form : Forms) {
        benchmark::DoNotOptimize(options.ReadInteger(form + "WindowPlacement.showCmd", 0));
        benchmark::DoNotOptimize(options.ReadPoint(form + "WindowPlacement.ptMinPosition", {}));
        benchmark::DoNotOptimize(options.ReadRect(form + "WindowPlacement.rcNormalPosition", {}));
    }
}

void BM_SaveOptions(benchmark::State& state)
{
    // Declared before the options object and therefore destroyed after it, so the folder still
    // exists while that object is taken down.
    QTemporaryDir folder;
    const QString fileName = folder.filePath("Velmo.config");
    // The folder is new, so there is no options file yet at this point. One object serves all
    // iterations, which keeps its creation out of the measured time.
    auto options = TQevGlobalOptions::Create<TBenchOptions>(nullptr, true, fileName, 0, false);
    for (auto _ : state) {
        // Setting the placements is timed together with Save, so the result is the cost of both.
        WritePlacements(*options);
        options->Save();
    }
}
BENCHMARK(BM_SaveOptions);

void BM_LoadOptions(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString fileName = folder.filePath("Velmo.config");
    {
        // The inner block destroys the writing object before timing starts. The loop then works
        // with a file that is already complete, and no object from the preparation is left.
        auto options = TQevGlobalOptions::Create<TBenchOptions>(nullptr, true, fileName, 0, false);
        WritePlacements(*options);
        options->Save();
    }
    for (auto _ : state) {
        // A new object per iteration, so creating it, filling it, reading the placements and
        // destroying it are all measured. Reusing one object would leave the cost of creation out.
        auto options = TQevGlobalOptions::Create<TBenchOptions>(nullptr, true, fileName, 0, true);
        ReadPlacements(*options);
    }
}
BENCHMARK(BM_LoadOptions);

} // namespace

#include "framework_options.moc"
