#pragma once
// Reads the mount table from a fixture file for a test's lifetime: "/", /tmp (tmpfs), the
// cifs shares //nas/daten on /mnt/daten, //NAS/admin$ on /mnt/admin and //other/x on
// /mnt/andere, the nfs4 export nas:/export/home on /mnt/home, and an ext4 disc on
// "/mnt/mit Blank". Roots are read from the same table.

#include "framework/Qev.FileUtils.h"
#include "support/TestEnvironment.h"

class MountTableFixture
{
public:
    MountTableFixture()
        : m_previousFile(TDrive::SetMountTableFile(FixturePath("framework/shell/mountinfo"))),
          m_previousRootTest(TDrive::SetRootTest({}))
    {
    }
    ~MountTableFixture()
    {
        TDrive::SetMountTableFile(m_previousFile);
        TDrive::SetRootTest(m_previousRootTest);
    }
    MountTableFixture(const MountTableFixture&) = delete;
    MountTableFixture& operator=(const MountTableFixture&) = delete;

private:
    QString m_previousFile;
    TDrive::TRootTest m_previousRootTest;
};
