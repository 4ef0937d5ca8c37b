#pragma once
// Progress reporting for long operations: the interface they report through, and the bar
// and the dialog of our own that stand behind it. Main thread only.

#include <QString>

/// What a long operation reports its progress to. Implementers are owned elsewhere and are
/// never freed through this interface.
class IQevProgressControl
{
public:
    virtual ~IQevProgressControl() = default;
    virtual int GetMax() const = 0;
    virtual void SetMax(int value) = 0;
    virtual void SetCaption(const QString& value) = 0;
    virtual void StepIt() = 0;
    /// Steps by pDelta; implementers with text lines show the non-empty texts.
    virtual void StepIt(int pDelta, const QString& pNewTextLine1, const QString& pNewTextLine2) = 0;
    virtual void StepBy(int pDelta) = 0;
    virtual void Show() = 0;
    virtual void Close() = 0;
    virtual bool IsCancelled() const = 0;
};
