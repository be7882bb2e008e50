#pragma once
// Two network namespaces joined by a veth pair, for tests that must broadcast to
// 255.255.255.255: nothing they send leaves the pair. Needs root and the `ip` tool.
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <unistd.h>

#include <utility>

namespace tarntest {

// Runs a program with arguments (no shell), bounded; returns its exit code or -1.
inline int RunTool(const QString& program, const QStringList& args, QString* output = nullptr)
{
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

// The `ip` tool's path, or empty when it is not installed.
inline QString IpTool()
{
    return QStandardPaths::findExecutable("ip", {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}

// Namespace A holds 10.<subnet>.0.1/24 and B 10.<subnet>.0.2/24, each with a default route on
// its veth so the limited broadcast has a way out, as on a PC of a real LAN. Names carry the
// tag and the process id; everything is removed on destruction whatever happened.
class NamespacePair {
public:
    NamespacePair(QString ip, const QString& tag, int subnet) : ip_(std::move(ip)), subnet_(subnet)
    {
        const QString id = QString::number(::getpid());
        a_ = "tarn" + tag + "A" + id;
        b_ = "tarn" + tag + "B" + id;
        vethA_ = "tv" + tag + "a" + id;
        vethB_ = "tv" + tag + "b" + id;
    }
    ~NamespacePair()
    {
        RunTool(ip_, {"netns", "del", a_});
        RunTool(ip_, {"netns", "del", b_});
        RunTool(ip_, {"link", "del", vethA_});  // only left over when moving it failed
    }
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    // Empty on success; a text starting "cannot" when namespaces cannot be made here at all,
    // else the step that failed.
    QString Create()
    {
        if (RunTool(ip_, {"netns", "add", a_}) != 0 || RunTool(ip_, {"netns", "add", b_}) != 0) {
            return "cannot create network namespaces here";
        }
        const QList<QStringList> steps = {
            {"link", "add", vethA_, "type", "veth", "peer", "name", vethB_},
            {"link", "set", vethA_, "netns", a_},
            {"link", "set", vethB_, "netns", b_},
            {"-n", a_, "addr", "add", AddressA() + "/24", "dev", vethA_},
            {"-n", b_, "addr", "add", AddressB() + "/24", "dev", vethB_},
            {"-n", a_, "link", "set", "lo", "up"},
            {"-n", b_, "link", "set", "lo", "up"},
            {"-n", a_, "link", "set", vethA_, "up"},
            {"-n", b_, "link", "set", vethB_, "up"},
            {"-n", a_, "route", "add", "default", "dev", vethA_},
            {"-n", b_, "route", "add", "default", "dev", vethB_},
        };
        for (const QStringList& step : steps) {
            if (RunTool(ip_, step) != 0) return "ip " + step.join(' ') + " failed";
        }
        return {};
    }
    const QString& A() const { return a_; }
    const QString& B() const { return b_; }
    QString AddressA() const { return QString("10.%1.0.1").arg(subnet_); }
    QString AddressB() const { return QString("10.%1.0.2").arg(subnet_); }

private:
    QString ip_;
    int subnet_;
    QString a_, b_, vethA_, vethB_;
};

}  // namespace tarntest
