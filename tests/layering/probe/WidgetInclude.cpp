// Reaches for a widget through Qt's root include folder, as a core file could.
#include <QtWidgets/QWidget>

int probe()
{
    return 0;
}
