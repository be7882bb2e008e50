// A status record broadcast to 255.255.255.255 by a host reaches a remote on another PC. The two
// PCs are two network namespaces joined by a veth pair, created here and removed at the end;
// nothing is broadcast outside them. Needs root and the `ip` tool, else it is skipped.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

namespace {

// Runs a program with arguments (no shell), bounded; returns its exit code or -1.
int Run(const QString& program, const QStringList& args, QString* output = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000)) return -1;
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished(2000);
        return -1;
    }
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Two namespaces and the veth pair between them; removed on destruction whatever happened.
class NamespacePair {
public:
    explicit NamespacePair(QString ip) : ip_(std::move(ip)) {
        const QString id = QString::number(::getpid());
        a_ = "tarnA" + id;
        b_ = "tarnB" + id;
        vethA_ = "tva" + id;
        vethB_ = "tvb" + id;
    }
    ~NamespacePair() {
        Run(ip_, {"netns", "del", a_});
        Run(ip_, {"netns", "del", b_});
        Run(ip_, {"link", "del", vethA_});  // only left over when the move failed
    }

    // Builds A (10.213.0.1/24) and B (10.213.0.2/24), each with a default route on its veth so
    // the limited broadcast has a way out, as on a PC of a real LAN.
    bool Create(QString& failure) {
        if (Run(ip_, {"netns", "add", a_}) != 0 || Run(ip_, {"netns", "add", b_}) != 0) {
            failure = "cannot create network namespaces here";
            return false;
        }
        const QList<QStringList> steps = {
            {"link", "add", vethA_, "type", "veth", "peer", "name", vethB_},
            {"link", "set", vethA_, "netns", a_},
            {"link", "set", vethB_, "netns", b_},
            {"-n", a_, "addr", "add", "10.213.0.1/24", "dev", vethA_},
            {"-n", b_, "addr", "add", "10.213.0.2/24", "dev", vethB_},
            {"-n", a_, "link", "set", "lo", "up"},
            {"-n", b_, "link", "set", "lo", "up"},
            {"-n", a_, "link", "set", vethA_, "up"},
            {"-n", b_, "link", "set", vethB_, "up"},
            {"-n", a_, "route", "add", "default", "dev", vethA_},
            {"-n", b_, "route", "add", "default", "dev", vethB_},
        };
        for (const auto& step : steps) {
            if (Run(ip_, step) != 0) {
                failure = "ip " + step.join(' ') + " failed";
                return false;
            }
        }
        return true;
    }

    const QString& A() const { return a_; }
    const QString& B() const { return b_; }

private:
    QString ip_, a_, b_, vethA_, vethB_;
};

TEST(NetNamespace, StatusBroadcastReachesARemoteOnAnotherPc) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const QString ip = QStandardPaths::findExecutable("ip", {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    if (ip.isEmpty()) GTEST_SKIP() << "the ip tool is not installed";

    NamespacePair pair(ip);
    QString failure;
    if (!pair.Create(failure)) {
        if (failure.startsWith("cannot")) GTEST_SKIP() << failure.toStdString();
        FAIL() << failure.toStdString();
    }

    const QString peer = TARN_NET_PEER;
    struct stat own {};
    ASSERT_EQ(::stat("/proc/self/ns/net", &own), 0);
    const QString outer = QString::number(static_cast<qulonglong>(own.st_ino));
    QProcess receiver;
    receiver.setProcessChannelMode(QProcess::MergedChannels);
    receiver.start(ip, {"netns", "exec", pair.B(), peer, "receive", "10.213.0.2", "10", outer});
    ASSERT_TRUE(receiver.waitForStarted(5000));

    QProcess sender;
    sender.setProcessChannelMode(QProcess::MergedChannels);
    sender.start(ip, {"netns", "exec", pair.A(), peer, "send", "10.213.0.1", "10", outer});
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
