// A status record broadcast to 255.255.255.255 by a host reaches a remote on another PC. The two
// PCs are two network namespaces joined by a veth pair, created here and removed at the end;
// nothing is broadcast outside them. Needs root and the `ip` tool, else it is skipped.
#include "tests/support/TestNamespaces.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

namespace {

TEST(NetNamespace, StatusBroadcastReachesARemoteOnAnotherPc) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const QString ip = tarntest::IpTool();
    if (ip.isEmpty()) GTEST_SKIP() << "the ip tool is not installed";

    tarntest::NamespacePair pair(ip, "N", 213);
    const QString failure = pair.Create();
    if (failure.startsWith("cannot")) GTEST_SKIP() << failure.toStdString();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    const QString peer = TARN_NET_PEER;
    struct stat own {};
    ASSERT_EQ(::stat("/proc/self/ns/net", &own), 0);
    const QString outer = QString::number(static_cast<qulonglong>(own.st_ino));
    QProcess receiver;
    receiver.setProcessChannelMode(QProcess::MergedChannels);
    receiver.start(ip, {"netns", "exec", pair.B(), peer, "receive", pair.AddressB(), "10", outer});
    ASSERT_TRUE(receiver.waitForStarted(5000));

    QProcess sender;
    sender.setProcessChannelMode(QProcess::MergedChannels);
    sender.start(ip, {"netns", "exec", pair.A(), peer, "send", pair.AddressA(), "10", outer});
    ASSERT_TRUE(sender.waitForStarted(5000));

    const bool finished = receiver.waitForFinished(15000);
    if (!finished) receiver.kill();
    sender.kill();
    sender.waitForFinished(3000);
    if (!finished) receiver.waitForFinished(3000);

    const QString output = QString::fromLocal8Bit(receiver.readAll());
    ASSERT_TRUE(finished) << "no status record arrived";
    EXPECT_EQ(receiver.exitCode(), 0) << output.toStdString();
    // Sender in the system's normalised form; host id = last byte of the host's address.
    EXPECT_TRUE(output.contains(QRegularExpression("RECEIVED 010\\.213\\.000\\.001 1 [1-9][0-9]*")))
        << output.toStdString();
}

}  // namespace
