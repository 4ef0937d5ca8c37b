#pragma once
// Inside the options component: how the property walkers and the options object enter a store's sections.

#include "framework/Qev.GlobalOptions.h"

#include <QString>

namespace GlobalOptionsParts {

/// Runs body inside a section that is already open and closes it, also when body raises.
template <typename Body>
void InOpenedSection(IOptionsReaderWriter& store, Body body)
{
    try {
        body();
    } catch (...) {
        store.CloseSection();
        throw;
    }
    store.CloseSection();
}

/// Runs body in section name, created when missing; an empty name is the current section.
template <typename Body>
void InSectionForWriting(IOptionsReaderWriter& store, const QString& name, Body body)
{
    if (name.isEmpty()) {
        body();
        return;
    }
    store.OpenSection(name, true);
    InOpenedSection(store, body);
}

/// Runs body in section name when it exists; an empty name is the current section.
template <typename Body>
void InSectionForReading(IOptionsReaderWriter& store, const QString& name, Body body)
{
    if (name.isEmpty()) {
        body();
        return;
    }
    if (store.OpenSection(name, false))
        InOpenedSection(store, body);
}

}
