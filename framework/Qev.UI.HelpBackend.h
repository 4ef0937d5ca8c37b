#pragma once
// Help pages for help contexts and keywords, looked up by the forms.

#include <QString>

/// Help in place of HTML Help: each call says whether it answered.
class IHelpBackend
{
public:
    virtual ~IHelpBackend() = default;
    virtual bool ShowContext(int context) = 0;
    virtual bool ShowKeyword(const QString& keyword) = 0;
};

/// Maps help contexts and keywords to HTML pages through the map file named as the
/// application's help file ("<context or keyword> = <page>" per line, "#" comments, pages
/// relative to the map file) and opens them in the browser. Keywords match as prefixes,
/// ignoring case. A page that does not exist answers nothing, so the lookup falls back.
class THtmlHelpBackend final : public IHelpBackend
{
public:
    bool ShowContext(int context) override;
    bool ShowKeyword(const QString& keyword) override;

    /// The existing page a context or keyword leads to; empty when there is none.
    static QString ContextPage(int context);
    static QString KeywordPage(const QString& keyword);
};
