#pragma once
// Inside the shell browsing helpers: what the item walker and the image list share.

#include "framework/shell/QevItemIdList.h"

#include <QStringList>

namespace BrivelParts {

inline bool IsUnderComputer(const QStringList& items)
{
    return items.size() >= 2 && items.first() == ComputerItem;
}

}
