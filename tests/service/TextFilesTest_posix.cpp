// The safe file writer when the system itself refuses (Linux only): a file size limit
// below the new data, and a folder an ordinary user may not write into.

#include "service/TextFilesFixture.h"
#include "support/FileSizeLimit.h"

#include <QFile>

#include <unistd.h>

using namespace sdv;
using namespace sdv::test;

namespace {

TEST_F(SafeFileTest, DiskRefusingTheDataLeavesTheOldFile)
{
    // A real write failure of the system: a file size limit below the new data.
    TFileResult r;
    UnderFileSizeLimit(4096, [&] { r = SaveFileAtomically(target_, QByteArray(1 << 20, 'x')); });

    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Error.isEmpty());
    ExpectOldFileIntact();
}

// The super-user writes into any folder: run as root (as CI does), the save is made
// as an ordinary user who owns the folder, for whom a read-only folder is one.
class OrdinaryUser {
public:
    static constexpr uid_t Nobody = 65534;

    explicit OrdinaryUser(const QStringList& owned)
    {
        if (geteuid() != 0)
            return;
        for (const QString& path : owned)
            ok_ = ok_ && ::chown(QFile::encodeName(path).constData(), Nobody, static_cast<gid_t>(-1)) == 0;
        switched_ = ok_ && ::seteuid(Nobody) == 0;
        ok_ = ok_ && switched_;
    }
    ~OrdinaryUser()
    {
        if (switched_)
            (void)::seteuid(0);
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;
    bool Ok() const { return ok_; }

private:
    bool ok_ = true;
    bool switched_ = false;
};

TEST_F(SafeFileTest, ReadOnlyFolderLeavesTheOldFile)
{
    TFileResult r;
    {
        OrdinaryUser user({dir_.path(), target_});
        ASSERT_TRUE(user.Ok());
        ASSERT_NE(geteuid(), 0u);
        ASSERT_TRUE(QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        r = SaveFileAtomically(target_, QByteArray("new"));
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Error.startsWith(QStringLiteral("Cannot create file"))) << r.Error.toStdString();
    ExpectOldFileIntact();
}

}  // namespace
