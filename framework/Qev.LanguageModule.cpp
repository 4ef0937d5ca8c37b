#include "framework/Qev.LanguageModule.h"

#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.Version.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTranslator>

#include <memory>

namespace {

constexpr const char* TextContext = "Velmo";

/// The module's texts as a translator for the one context of LoadResString.
class TLanguageModule final : public QTranslator
{
public:
    explicit TLanguageModule(const QJsonObject& texts)
    {
        for (auto it = texts.begin(); it != texts.end(); ++it)
            m_texts.insert(it.key(), it.value().toString());
    }

    bool isEmpty() const override { return m_texts.isEmpty(); }

    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (qstrcmp(context, TextContext) != 0)
            return {};
        return m_texts.value(QString::fromUtf8(sourceText));
    }

private:
    QHash<QString, QString> m_texts;
};

std::unique_ptr<TLanguageModule>& Installed()
{
    static std::unique_ptr<TLanguageModule> module;
    return module;
}

void RemoveInstalled()
{
    if (Installed() && QCoreApplication::instance())
        QCoreApplication::removeTranslator(Installed().get());
    Installed().reset();
}

QJsonObject ReadModule(const QString& moduleFile)
{
    QFile file(moduleFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

QString LanguageModuleFileName(const QString& programFile)
{
    QString base = programFile;
    if (base.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        base.chop(4);
    return base + QStringLiteral(".de");
}

void LoadLanguageModuleFrom(const QString& moduleFile, const TVersion& programVersion)
{
    RemoveInstalled();
    const QJsonObject module = ReadModule(moduleFile);
    const TVersion moduleVersion(module.value(QLatin1String("Version")).toString());
    if (!moduleVersion.Equal(&programVersion) || !QCoreApplication::instance())
        return;
    Installed() = std::make_unique<TLanguageModule>(module.value(QLatin1String("Texts")).toObject());
    QCoreApplication::installTranslator(Installed().get());
}

void LoadLanguageModule()
{
    LoadLanguageModuleFrom(LanguageModuleFileName(TSystem::GetModuleFileName()), *TVersion::GetFileVersion());
}

QString LoadResString(const char* text)
{
    return QCoreApplication::translate(TextContext, text);
}
