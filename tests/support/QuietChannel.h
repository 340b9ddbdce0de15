#pragma once
// A port that opens, takes every frame and answers nothing by itself: a window that
// needs no line, or a benchmark that hands the replies to the master as the port
// would.

#include "link/ByteChannel.h"

namespace sdv::test {

class QuietChannel final : public IByteChannel {
public:
    bool Open(const QString&, const TLineSettings&, QString*) override { return open_ = true; }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    bool Apply(const TLineSettings&, QString*) override { return true; }
    void SetTimeouts(int, int) override {}
    bool Write(const QByteArray&) override { return open_; }
    qint64 BytesAvailable() const override { return 0; }
    QByteArray ReadAll() override { return {}; }
    void Clear() override {}

private:
    bool open_ = false;
};

}  // namespace sdv::test
